#include "mac/compat/urldownload.h"

#include "core/files.h"

#import <GNUstepBase/GSTLS.h>

#include <arpa/inet.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <objc/runtime.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

// The most bytes read from the connection at a time.
enum { kReadSize = 64 * 1024 };

// Monotonic seconds, for the time-out.
static double monotonicNow() {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

// destination + ".part-" and six letters or digits, a new draw for each
// try of one download.
static void namePart(char* name, size_t size, const char* destination, int n, void* unused) {
  (void)unused;
  static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  static unsigned long counter = 0;
  static unsigned long long seed = 0;
  if (n == 1) {
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    seed = ((unsigned long long)getpid() << 32) ^ (unsigned long long)now.tv_nsec ^
           ((unsigned long long)now.tv_sec << 20);
  }
  unsigned long long value = seed + 0x9E3779B97F4A7C15ull * (unsigned long long)(++counter);
  char tail[7];
  for (int i = 0; i < 6; i++) {
    tail[i] = letters[value % (sizeof letters - 1)];
    value /= sizeof letters - 1;
  }
  tail[6] = '\0';
  snprintf(name, size, "%s.part-%s", destination, tail);
}

// Text of bytes that should be UTF-8 (a header's value), Latin-1 when they
// are not.
static NSString* textOf(const char* bytes) {
  NSString* s = [NSString stringWithUTF8String:bytes];
  return s ? s : [NSString stringWithCString:bytes encoding:NSISOLatin1StringEncoding];
}

// The URL of text, its scheme in small letters; nil when it is not an http
// or https URL.
static NSURL* downloadURLOf(NSString* text) {
  const char* bytes = [text UTF8String];
  if (!bytes) return nil;
  size_t size = strlen(bytes) + 1;
  char* normalised = (char*)malloc(size);
  NSURL* url = nil;
  if (normalised && normaliseDownloadURL(bytes, normalised, size))
    url = [NSURL URLWithString:[NSString stringWithUTF8String:normalised]];
  free(normalised);
  return url;
}

// The gnutls session under GNUstep's TLS stream once its handshake is done:
// the stream's handler holds the GSTLSSession, whose gnutls session is
// public. *known tells whether the stream is made as this code knows; NULL
// while the handshake runs, and when it is not (its peer then cannot be
// checked).
static gnutls_session_t tlsSessionOf(NSStream* stream, BOOL* known) {
  *known = NO;
  Class handlerClass = NSClassFromString(@"GSTLSHandler");
  Class sessionClass = NSClassFromString(@"GSTLSSession");
  Ivar handlerIvar = class_getInstanceVariable([stream class], "_handler");
  Ivar sessionIvar = handlerClass ? class_getInstanceVariable(handlerClass, "session") : NULL;
  if (!handlerClass || !sessionClass || !handlerIvar || !sessionIvar) return NULL;
  const char* handlerType = ivar_getTypeEncoding(handlerIvar);
  const char* sessionType = ivar_getTypeEncoding(sessionIvar);
  if (!handlerType || handlerType[0] != '@' || !sessionType || sessionType[0] != '@') return NULL;
  id handler = object_getIvar(stream, handlerIvar);
  if (!handler || ![handler isKindOfClass:handlerClass]) return NULL;
  id tls = object_getIvar(handler, sessionIvar);
  if (!tls || ![tls isKindOfClass:sessionClass]) return NULL;
  *known = YES;
  GSTLSSession* session = (GSTLSSession*)tls;
  return [session active] ? session->session : NULL;
}

// gnutls's check of a peer: its certificate chain against the session's
// trusted authorities, its dates, and its names against the host (an
// address against the certificate's addresses). GNUstep's own check is
// not used: it compares the certificate with the names of GSTLSRemoteHosts
// the wrong way round (a certificate passes when it does NOT match one of
// them), and without them compares no name at all. gnutls comes loaded
// with GNUstep base; its calls are looked up there.
typedef int (*VerifyPeersCall)(gnutls_session_t, const char*, unsigned int*);
typedef gnutls_certificate_type_t (*CertificateTypeCall)(gnutls_session_t);

static BOOL peerCertificateTrusted(gnutls_session_t session, const char* host) {
  static VerifyPeersCall verifyPeers =
      (VerifyPeersCall)dlsym(RTLD_DEFAULT, "gnutls_certificate_verify_peers3");
  static CertificateTypeCall certificateType =
      (CertificateTypeCall)dlsym(RTLD_DEFAULT, "gnutls_certificate_type_get");
  if (!verifyPeers || !certificateType) return NO;
  if (certificateType(session) != GNUTLS_CRT_X509) return NO;
  unsigned int status = ~0u;
  return verifyPeers(session, host, &status) == 0 && status == 0;
}

// An HTTP response as a Mac makes it: its expected length is the body's
// Content-Length (GNUstep's initialiser leaves it unknown).
@interface CompatHTTPURLResponse : NSHTTPURLResponse {
  long long length;
}
- (id)initWithURL:(NSURL*)url status:(int)status headers:(NSDictionary*)headers length:(long long)length;
@end

@implementation CompatHTTPURLResponse
- (id)initWithURL:(NSURL*)url status:(int)status headers:(NSDictionary*)headers length:(long long)bodyLength {
  self = [super initWithURL:url statusCode:status HTTPVersion:@"HTTP/1.1" headerFields:headers];
  if (self) length = bodyLength;
  return self;
}
- (long long)expectedContentLength {
  return length;
}
@end

@interface CompatURLDownload ()
- (void)connectTo:(NSURL*)next;
- (void)closeConnection;
- (void)removePart;
- (void)dropConnection;
- (void)checkIdle:(NSTimer*)timer;
- (NSError*)URLErrorWithCode:(NSInteger)code description:(NSString*)description;
- (BOOL)openPart;
- (NSError*)errorWithCode:(int)code description:(NSString*)description;
- (void)endWithError:(NSError*)error;
- (void)failLater:(NSError*)error;
- (void)failWithStreamError:(NSStream*)stream;
- (BOOL)checkPeer;
- (void)sendRequest;
- (void)readAnswer;
- (void)answerEnded;
- (BOOL)headEnded;
- (void)redirectTo:(const char*)location;
- (BOOL)writeBody:(const char*)bytes length:(size_t)length;
- (void)finish;
@end

@implementation CompatURLDownload

- (id)initWithRequest:(NSURLRequest*)request delegate:(id)aDelegate {
  self = [super init];
  if (!self) return nil;
  delegate = aDelegate;
  partStream = NULL;
  partName = NULL;
  // A URL without a scheme spoken here (an empty update URL gives a bare
  // file name) cannot start, as on a Mac.
  NSURL* url = downloadURLOf([[request URL] absoluteString]);
  if (!url) {
    [self release];
    return nil;
  }
  reply = new HttpReply;
  buffer = (uint8_t*)malloc(kReadSize);
  startWatch(&watch, [request timeoutInterval], monotonicNow());
  NSTimeInterval tick = watch.timeout / 10;
  if (tick > 1) tick = 1;
  if (tick < 0.05) tick = 0.05;
  idleTimer = [[NSTimer scheduledTimerWithTimeInterval:tick
                                                target:self
                                              selector:@selector(checkIdle:)
                                              userInfo:nil
                                               repeats:YES] retain];
  [self connectTo:url];
  return self;
}

- (void)dealloc {
  [self closeConnection];
  [self removePart];
  delete reply;
  free(buffer);
  [destination release];
  [currentURL release];
  [peerName release];
  [super dealloc];
}

- (void)setDestination:(NSString*)path allowOverwrite:(BOOL)overwrite {
  [destination release];
  destination = [path copy];
  allowOverwrite = overwrite;
}

- (void)cancel {
  if (ended) return;
  ended = YES;
  [self retain];
  [self dropConnection];
  [self removePart];
  [self release];
}

// Opens the connection for next and queues its request. What fails here
// reaches the delegate from the run loop, as every other end does.
- (void)connectTo:(NSURL*)next {
  [currentURL release];
  currentURL = [next retain];
  HttpTarget target;
  if (!parseHttpTarget([[next absoluteString] UTF8String], &target)) {
    [self failLater:[self URLErrorWithCode:NSURLErrorUnsupportedURL description:@"unsupported URL"]];
    return;
  }
  NSString* hostName = [NSString stringWithUTF8String:target.host.c_str()];
  unsigned char address[16];
  bool numeric = inet_pton(AF_INET, target.host.c_str(), address) == 1 ||
                 inet_pton(AF_INET6, target.host.c_str(), address) == 1;
  NSHost* host = numeric ? [NSHost hostWithAddress:hostName] : [NSHost hostWithName:hostName];
  NSInputStream* in = nil;
  NSOutputStream* out = nil;
  if (host && [[host addresses] count] > 0)
    [NSStream getStreamsToHost:host port:target.port inputStream:&in outputStream:&out];
  if (!in || !out) {
    [self failLater:[self URLErrorWithCode:NSURLErrorCannotFindHost
                               description:@"A server with the specified hostname could not be found."]];
    return;
  }
  input = [in retain];
  output = [out retain];
  NSStream* streams[2] = {input, output};
  [peerName release];
  peerName = target.secure ? [hostName retain] : nil;
  peerTrusted = NO;
  if (target.secure) {
    for (NSStream* s : streams) {
      [s setProperty:NSStreamSocketSecurityLevelNegotiatedSSL forKey:NSStreamSocketSecurityLevelKey];
      // The name the server is asked for, which an address is not.
      if (!numeric) [s setProperty:hostName forKey:GSTLSServerName];
    }
  }
  std::string bytes = httpRequest(target);
  requestBytes = [[NSData alloc] initWithBytes:bytes.data() length:bytes.size()];
  requestSent = 0;
  startHttpReply(reply);
  NSRunLoop* loop = [NSRunLoop currentRunLoop];
  for (NSStream* s : streams) {
    [s setDelegate:self];
    [s scheduleInRunLoop:loop forMode:NSDefaultRunLoopMode];
    [s open];
  }
}

// Ends the connection under way. A stream may be inside its own call, so it
// goes with the current pool.
- (void)closeConnection {
  NSRunLoop* loop = [NSRunLoop currentRunLoop];
  NSStream* streams[2] = {input, output};
  for (NSStream* s : streams) {
    if (!s) continue;
    [s setDelegate:nil];
    [s removeFromRunLoop:loop forMode:NSDefaultRunLoopMode];
    [s close];
    [s autorelease];
  }
  input = nil;
  output = nil;
  [requestBytes release];
  requestBytes = nil;
}

// The end of the transfer: the connection closes, the timer (which holds
// this download) stops, and a failure still queued is dropped.
- (void)dropConnection {
  [self closeConnection];
  [idleTimer invalidate];
  [idleTimer release];
  idleTimer = nil;
  [NSObject cancelPreviousPerformRequestsWithTarget:self];
}

- (void)checkIdle:(NSTimer*)timer {
  (void)timer;
  if (ended || !watchTimedOut(&watch, monotonicNow())) return;
  [self endWithError:[self URLErrorWithCode:NSURLErrorTimedOut description:@"The request timed out."]];
}

- (void)removePart {
  if (partStream) dropSiblingTemp(partStream, partName);
  partStream = NULL;
  partName = NULL;
  [partPath release];
  partPath = nil;
}

// The temporary file beside the destination, destination + ".part-" and
// six letters or digits (namePart), made new with the mode any new file
// gets (0666 less the umask, which the system applies: the umask is never
// read, so it never changes under another thread); NO when it cannot be
// made.
- (BOOL)openPart {
  if (partStream) return YES;
  if (!destination) return NO;
  char* name = NULL;
  partStream = createSiblingTemp([destination fileSystemRepresentation], namePart, NULL, 100, 0666, false, &name);
  if (!partStream) return NO;
  partName = name;
  partPath = [[NSString alloc] initWithUTF8String:name];
  return YES;
}

- (NSError*)errorWithCode:(int)code description:(NSString*)description {
  NSDictionary* info = [NSDictionary dictionaryWithObjectsAndKeys:description, NSLocalizedDescriptionKey,
                                                                  [currentURL absoluteString],
                                                                  NSURLErrorFailingURLStringErrorKey, nil];
  return [NSError errorWithDomain:NSPOSIXErrorDomain code:code userInfo:info];
}

- (NSError*)URLErrorWithCode:(NSInteger)code description:(NSString*)description {
  NSDictionary* info = [NSDictionary dictionaryWithObjectsAndKeys:description, NSLocalizedDescriptionKey,
                                                                  [currentURL absoluteString],
                                                                  NSURLErrorFailingURLStringErrorKey, nil];
  return [NSError errorWithDomain:NSURLErrorDomain code:code userInfo:info];
}

// Ends the transfer once: the delegate hears of it last, since it may
// release this download.
- (void)endWithError:(NSError*)error {
  if (ended) return;
  ended = YES;
  [self retain];
  [self dropConnection];
  [self removePart];
  id informed = delegate;
  delegate = nil;
  [informed download:(NSURLDownload*)self didFailWithError:error];
  [self release];
}

- (void)failLater:(NSError*)error {
  [self performSelector:@selector(endWithError:) withObject:error afterDelay:0];
}

- (void)failWithStreamError:(NSStream*)stream {
  NSError* error = [stream streamError];
  NSString* description = [error localizedDescription];
  if ([description length] == 0) description = @"The network connection was lost.";
  NSMutableDictionary* info = [NSMutableDictionary dictionaryWithDictionary:[error userInfo]];
  [info setObject:description forKey:NSLocalizedDescriptionKey];
  [info setObject:[currentURL absoluteString] forKey:NSURLErrorFailingURLStringErrorKey];
  [self endWithError:[NSError errorWithDomain:error ? [error domain] : NSURLErrorDomain
                                         code:error ? [error code] : (NSInteger)NSURLErrorNetworkConnectionLost
                                     userInfo:info]];
}

- (void)stream:(NSStream*)stream handleEvent:(NSStreamEvent)event {
  if (ended) return;
  // The delegate may release this download when it hears of the end.
  [[self retain] autorelease];
  if (event == NSStreamEventErrorOccurred) {
    [self failWithStreamError:stream];
  } else if (stream == output) {
    if (event == NSStreamEventHasSpaceAvailable && [self checkPeer]) [self sendRequest];
  } else if (stream == input) {
    if (event == NSStreamEventHasBytesAvailable) {
      if ([self checkPeer]) [self readAnswer];
    } else if (event == NSStreamEventEndEncountered) {
      [self answerEnded];
    }
  }
}

// Whether the connection may carry the request and its answer: for https,
// once the handshake is done and the server's certificate is trusted for
// the host. An untrusted one, or one that cannot be checked, ends the
// transfer before any request goes out; NO also while the handshake runs.
- (BOOL)checkPeer {
  if (!peerName || peerTrusted) return YES;
  BOOL known = NO;
  gnutls_session_t session = tlsSessionOf(input, &known);
  if (!session && known) return NO;
  if (!session) {
    [self endWithError:[self URLErrorWithCode:NSURLErrorSecureConnectionFailed
                                  description:@"The server's certificate cannot be checked here."]];
    return NO;
  }
  if (peerCertificateTrusted(session, [peerName UTF8String])) {
    peerTrusted = YES;
    return YES;
  }
  NSString* format = [NSString stringWithUTF8String:
                                   "The certificate for this server is invalid. You might be connecting to a server "
                                   "that is pretending to be \u201c%@\u201d which could put your confidential "
                                   "information at risk."];
  [self endWithError:[self URLErrorWithCode:NSURLErrorServerCertificateUntrusted
                                description:[NSString stringWithFormat:format, peerName]]];
  return NO;
}

- (void)sendRequest {
  if (!requestBytes) return;
  const uint8_t* bytes = (const uint8_t*)[requestBytes bytes];
  NSInteger n = [output write:bytes + requestSent maxLength:[requestBytes length] - requestSent];
  if (n < 0) {
    [self failWithStreamError:output];
    return;
  }
  requestSent += (NSUInteger)n;
  if (requestSent == [requestBytes length]) {
    // Sent: no more room reports, which would come on every pass of the loop.
    [output removeFromRunLoop:[NSRunLoop currentRunLoop] forMode:NSDefaultRunLoopMode];
    [requestBytes release];
    requestBytes = nil;
  }
}

// What has come of the answer. Every byte, of the headers as of the body,
// is activity for the time-out.
- (void)readAnswer {
  NSInteger n = [input read:buffer maxLength:kReadSize];
  if (n <= 0) {
    // GNUstep's TLS stream also reports bytes that only carried its own
    // records, and then reads nothing: only the stream's status tells.
    NSStreamStatus status = [input streamStatus];
    if (status == NSStreamStatusError)
      [self failWithStreamError:input];
    else if (status == NSStreamStatusAtEnd)
      [self answerEnded];
    return;
  }
  watchActivity(&watch, monotonicNow());
  const char* data = (const char*)buffer;
  size_t size = (size_t)n, at = 0;
  while (!ended) {
    size_t used = 0, body = 0;
    HttpEvent event = readHttpReply(reply, data + at, size - at, &used, &body);
    at += used;
    switch (event) {
      case kHttpNeedMore:
        return;
      case kHttpHead:
        // A redirect leaves the rest of this connection unread.
        if (![self headEnded]) return;
        break;
      case kHttpBody:
        if (![self writeBody:data + at - body length:body]) return;
        break;
      case kHttpComplete:
        [self finish];
        return;
      case kHttpBroken:
        [self endWithError:[self URLErrorWithCode:NSURLErrorBadServerResponse
                                      description:[NSString stringWithFormat:@"The server's answer is not valid HTTP: %s",
                                                                             reply->error]]];
        return;
    }
  }
}

// The connection's end: a success only when the answer is whole so.
- (void)answerEnded {
  if (ended) return;
  if (endHttpReply(reply) == kHttpComplete) {
    [self finish];
    return;
  }
  [self endWithError:[self URLErrorWithCode:NSURLErrorNetworkConnectionLost
                                description:[NSString stringWithFormat:@"The network connection was lost: %s",
                                                                       reply->error]]];
}

// The final response's head: a redirect is followed, anything else goes to
// the delegate. NO when this connection's answer is no longer read.
- (BOOL)headEnded {
  int status = reply->status;
  const char* location = httpHeader(reply, "Location");
  if (location && (status == 301 || status == 302 || status == 303 || status == 307 || status == 308)) {
    [self redirectTo:location];
    return NO;
  }
  NSMutableDictionary* headers = [NSMutableDictionary dictionary];
  for (auto& h : reply->headers) {
    NSString* name = textOf(h.first.c_str());
    NSString* value = textOf(h.second.c_str());
    NSString* known = nil;
    NSEnumerator* keys = [headers keyEnumerator];
    while (!known && (known = [keys nextObject]))
      if ([known caseInsensitiveCompare:name] != NSOrderedSame) known = nil;
    if (known)
      [headers setObject:[NSString stringWithFormat:@"%@, %@", [headers objectForKey:known], value] forKey:known];
    else
      [headers setObject:value forKey:name];
  }
  CompatHTTPURLResponse* response = [[[CompatHTTPURLResponse alloc] initWithURL:currentURL
                                                                         status:status
                                                                        headers:headers
                                                                         length:reply->contentLength] autorelease];
  [delegate download:(NSURLDownload*)self didReceiveResponse:response];
  return !ended;
}

// A redirect: followed up to the limit, to the Location resolved against
// the URL it answers, when that is an http or https URL.
- (void)redirectTo:(const char*)location {
  if (!watchRedirect(&watch)) {
    [self endWithError:[self URLErrorWithCode:NSURLErrorHTTPTooManyRedirects description:@"too many HTTP redirects"]];
    return;
  }
  const char* base = [[currentURL absoluteString] UTF8String];
  size_t size = (base ? strlen(base) : 0) + strlen(location) + 2;
  char* resolved = (char*)malloc(size);
  NSURL* next = nil;
  if (resolved && resolveLocation(base, location, resolved, size)) {
    NSString* text = [NSString stringWithUTF8String:resolved];
    if (text) next = downloadURLOf(text);
  }
  free(resolved);
  if (!next) {
    [self endWithError:[self URLErrorWithCode:NSURLErrorUnsupportedURL
                                  description:[NSString stringWithFormat:@"unsupported URL in a redirect: %@",
                                                                         textOf(location)]]];
    return;
  }
  [self closeConnection];
  [self connectTo:next];
}

- (BOOL)writeBody:(const char*)bytes length:(size_t)length {
  if (![self openPart]) {
    [self endWithError:[self errorWithCode:errno
                               description:[NSString stringWithFormat:@"Cannot create a file beside %@: %s",
                                                                      destination, strerror(errno)]]];
    return NO;
  }
  size_t left = length;
  while (left > 0) {
    ssize_t n = write(fileno(partStream), bytes, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      [self endWithError:[self errorWithCode:errno
                                 description:[NSString stringWithFormat:@"Cannot write %@: %s", partPath,
                                                                        strerror(errno)]]];
      return NO;
    }
    bytes += n;
    left -= (size_t)n;
  }
  [delegate download:(NSURLDownload*)self didReceiveDataOfLength:(NSUInteger)length];
  return !ended;
}

// The whole answer has come: the file takes the destination's name.
- (void)finish {
  if (ended) return;
  // An empty body still makes an (empty) file.
  if (![self openPart]) {
    [self endWithError:[self errorWithCode:errno
                               description:[NSString stringWithFormat:@"Cannot create a file beside %@: %s",
                                                                      destination, strerror(errno)]]];
    return;
  }
  const char* target = [destination fileSystemRepresentation];
  if (!allowOverwrite && access(target, F_OK) == 0) {
    [self endWithError:[self errorWithCode:EEXIST
                               description:[NSString stringWithFormat:@"Cannot put the download at %@: %s",
                                                                      destination, strerror(EEXIST)]]];
    return;
  }
  // Brought to disk and renamed into place; the temp goes when that fails.
  FILE* stream = partStream;
  char* name = partName;
  partStream = NULL;
  partName = NULL;
  int code = placeSiblingTemp(stream, name, target, NULL);
  if (code != 0) {
    [self endWithError:[self errorWithCode:code
                               description:[NSString stringWithFormat:@"Cannot put the download at %@: %s",
                                                                      destination, strerror(code)]]];
    return;
  }
  [partPath release];
  partPath = nil;
  ended = YES;
  [self retain];
  [self dropConnection];
  id informed = delegate;
  delegate = nil;
  [informed downloadDidFinish:(NSURLDownload*)self];
  [self release];
}

@end
