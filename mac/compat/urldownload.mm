#include "mac/compat/urldownload.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

// Monotonic seconds, for the time-out.
static double monotonicNow() {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

// GNUstep's HTTP loader (an NSURLProtocol) keeps the first of its instances
// that ever starts loading in a table that it makes then and never frees:
// for the life of the process, that is, with the transfer's connection and
// the whole body it parsed. One that starts for a URL without a path takes
// that place: it answers with a redirect to "/" at once, before it opens a
// connection, and is stopped.
static void primeHTTPLoader() {
  static bool primed = false;
  if (primed) return;
  primed = true;
  NSURLRequest* request = [NSURLRequest requestWithURL:[NSURL URLWithString:@"http://127.0.0.1:1"]];
  NSURLProtocol* loader = [[NSURLProtocol alloc] initWithRequest:request cachedResponse:nil client:nil];
  [loader startLoading];
  [loader stopLoading];
  [loader release];
}

@interface CompatURLDownload ()
- (void)removePart;
- (void)dropConnection;
- (void)checkIdle:(NSTimer*)timer;
- (NSError*)URLErrorWithCode:(NSInteger)code description:(NSString*)description;
- (BOOL)openPart;
- (NSError*)errorWithCode:(int)code description:(NSString*)description;
- (void)endWithError:(NSError*)error;
@end

@implementation CompatURLDownload

- (id)initWithRequest:(NSURLRequest*)request delegate:(id)aDelegate {
  self = [super init];
  if (!self) return nil;
  delegate = aDelegate;
  output = -1;
  expectedLength = -1;
  url = [[request URL] retain];
  currentURL = [url retain];
  // GNUstep's connection never answers for a URL without a scheme it
  // speaks (an empty update URL gives a bare file name): such a download
  // cannot start, as on a Mac.
  NSString* scheme = [[url scheme] lowercaseString];
  if (!url || !([scheme isEqualToString:@"http"] || [scheme isEqualToString:@"https"])) {
    [self release];
    return nil;
  }
  primeHTTPLoader();
  connection = [[NSURLConnection alloc] initWithRequest:request delegate:self startImmediately:NO];
  if (!connection) {
    [self release];
    return nil;
  }
  // Started without scheduling it first, so on the current run loop in the
  // default mode. GNUstep's scheduleInRunLoop:forMode: queues a start of its
  // own on that run loop, so that with both the load was started twice
  // ("startLoading when load in progress").
  startWatch(&watch, [request timeoutInterval], monotonicNow());
  NSTimeInterval tick = watch.timeout / 10;
  if (tick > 1) tick = 1;
  if (tick < 0.05) tick = 0.05;
  idleTimer = [[NSTimer scheduledTimerWithTimeInterval:tick
                                                target:self
                                              selector:@selector(checkIdle:)
                                              userInfo:nil
                                               repeats:YES] retain];
  [connection start];
  return self;
}

- (void)dealloc {
  [self removePart];
  [connection release];
  [destination release];
  [url release];
  [currentURL release];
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

// Ends the connection: cancelled, also after it has finished. GNUstep's
// loader (an NSURLProtocol, which keeps the whole body it parsed) and the
// connection hold each other until the connection is cancelled, so without
// it each transfer stayed in memory. The connection holds its delegate,
// this download, until then; it may be inside its own call, so it goes with
// the current pool. The timer, which holds this download too, stops.
- (void)dropConnection {
  [connection cancel];
  [connection autorelease];
  connection = nil;
  [idleTimer invalidate];
  [idleTimer release];
  idleTimer = nil;
}

- (void)checkIdle:(NSTimer*)timer {
  (void)timer;
  if (ended || !watchTimedOut(&watch, monotonicNow())) return;
  [self endWithError:[self URLErrorWithCode:NSURLErrorTimedOut description:@"The request timed out."]];
}

- (void)removePart {
  if (output >= 0) close(output);
  output = -1;
  if (partPath) unlink([partPath fileSystemRepresentation]);
  [partPath release];
  partPath = nil;
}

// The temporary file beside the destination, destination + ".part-" and
// six letters or digits, made new with the mode any new file gets (0666
// less the umask, which the system applies: the umask is never read, so it
// never changes under another thread); NO when it cannot be made.
- (BOOL)openPart {
  if (output >= 0) return YES;
  if (!destination) return NO;
  static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  static unsigned long counter = 0;
  NSString* pattern = [destination stringByAppendingString:@".part-XXXXXX"];
  char* name = strdup([pattern fileSystemRepresentation]);
  if (!name) return NO;
  char* tail = name + strlen(name) - 6;
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  unsigned long long seed = ((unsigned long long)getpid() << 32) ^ (unsigned long long)now.tv_nsec ^
                            ((unsigned long long)now.tv_sec << 20);
  for (int tries = 0; tries < 100 && output < 0; tries++) {
    unsigned long long value = seed + 0x9E3779B97F4A7C15ull * (unsigned long long)(++counter);
    for (int i = 0; i < 6; i++) {
      tail[i] = letters[value % (sizeof letters - 1)];
      value /= sizeof letters - 1;
    }
    output = open(name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (output < 0 && errno != EEXIST) break;
  }
  if (output >= 0) partPath = [[NSString alloc] initWithUTF8String:name];
  free(name);
  return output >= 0;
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

- (void)connection:(NSURLConnection*)c didReceiveResponse:(NSURLResponse*)response {
  (void)c;
  if (ended) return;
  watchActivity(&watch, monotonicNow());
  // A new response starts the data again.
  if (output >= 0 && ftruncate(output, 0) == 0) lseek(output, 0, SEEK_SET);
  expectedLength = [response expectedContentLength];
  receivedLength = 0;
  [delegate download:(NSURLDownload*)self didReceiveResponse:response];
}

- (void)connection:(NSURLConnection*)c didReceiveData:(NSData*)data {
  (void)c;
  if (ended) return;
  watchActivity(&watch, monotonicNow());
  if (![self openPart]) {
    [self endWithError:[self errorWithCode:errno
                               description:[NSString stringWithFormat:@"Cannot create a file beside %@: %s",
                                                                      destination, strerror(errno)]]];
    return;
  }
  const char* bytes = (const char*)[data bytes];
  size_t left = [data length];
  while (left > 0) {
    ssize_t n = write(output, bytes, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      [self endWithError:[self errorWithCode:errno
                                 description:[NSString stringWithFormat:@"Cannot write %@: %s", partPath,
                                                                        strerror(errno)]]];
      return;
    }
    bytes += n;
    left -= (size_t)n;
  }
  receivedLength += (long long)[data length];
  [delegate download:(NSURLDownload*)self didReceiveDataOfLength:(NSUInteger)[data length]];
}

- (void)connectionDidFinishLoading:(NSURLConnection*)c {
  (void)c;
  if (ended) return;
  if (expectedLength >= 0 && receivedLength < expectedLength) {
    [self endWithError:[self URLErrorWithCode:NSURLErrorNetworkConnectionLost
                                  description:[NSString stringWithFormat:@"The connection closed after %lld of %lld bytes",
                                                                         receivedLength, expectedLength]]];
    return;
  }
  // An empty body still makes an (empty) file.
  if (![self openPart]) {
    [self endWithError:[self errorWithCode:errno
                               description:[NSString stringWithFormat:@"Cannot create a file beside %@: %s",
                                                                      destination, strerror(errno)]]];
    return;
  }
  int closed = close(output);
  output = -1;
  const char* target = [destination fileSystemRepresentation];
  if (closed != 0 || (!allowOverwrite && access(target, F_OK) == 0) ||
      rename([partPath fileSystemRepresentation], target) != 0) {
    int code = closed != 0 || errno == 0 ? EIO : errno;
    if (!allowOverwrite && access(target, F_OK) == 0) code = EEXIST;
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

- (void)connection:(NSURLConnection*)c didFailWithError:(NSError*)error {
  (void)c;
  if (ended) return;
  NSError* reported = error;
  if (![[error userInfo] objectForKey:NSURLErrorFailingURLStringErrorKey]) {
    NSMutableDictionary* info = [NSMutableDictionary dictionaryWithDictionary:[error userInfo]];
    [info setObject:[currentURL absoluteString] forKey:NSURLErrorFailingURLStringErrorKey];
    if (![info objectForKey:NSLocalizedDescriptionKey])
      [info setObject:[error localizedDescription] forKey:NSLocalizedDescriptionKey];
    reported = [NSError errorWithDomain:[error domain] code:[error code] userInfo:info];
  }
  [self endWithError:reported];
}

// A redirect: followed up to the limit, to the Location resolved against
// the URL it answers. GNUstep hands over a request whose URL is the
// Location as it stands, which for a relative one it never loads.
- (NSURLRequest*)connection:(NSURLConnection*)c
            willSendRequest:(NSURLRequest*)request
           redirectResponse:(NSURLResponse*)response {
  (void)c;
  if (ended || !response) return request;
  if (!watchRedirect(&watch)) {
    [self endWithError:[self URLErrorWithCode:NSURLErrorHTTPTooManyRedirects description:@"too many HTTP redirects"]];
    return nil;
  }
  watchActivity(&watch, monotonicNow());
  NSString* location = nil;
  if ([response isKindOfClass:[NSHTTPURLResponse class]]) {
    NSDictionary* headers = [(NSHTTPURLResponse*)response allHeaderFields];
    NSEnumerator* keys = [headers keyEnumerator];
    NSString* key;
    while (!location && (key = [keys nextObject]))
      if ([key caseInsensitiveCompare:@"Location"] == NSOrderedSame) location = [headers objectForKey:key];
  }
  if (!location) location = [[request URL] absoluteString];
  const char* base = [[currentURL absoluteString] UTF8String];
  const char* reference = [location UTF8String];
  size_t size = (base ? strlen(base) : 0) + (reference ? strlen(reference) : 0) + 2;
  char* resolved = (char*)malloc(size);
  NSURL* next = nil;
  if (resolved && resolveLocation(base, reference, resolved, size))
    next = [NSURL URLWithString:[NSString stringWithUTF8String:resolved]];
  free(resolved);
  NSString* scheme = [[next scheme] lowercaseString];
  if (!next || !([scheme isEqualToString:@"http"] || [scheme isEqualToString:@"https"])) {
    [self endWithError:[self URLErrorWithCode:NSURLErrorUnsupportedURL
                                  description:[NSString stringWithFormat:@"unsupported URL in a redirect: %@",
                                                                         location]]];
    return nil;
  }
  [currentURL release];
  currentURL = [next retain];
  NSMutableURLRequest* followed = [[request mutableCopy] autorelease];
  [followed setURL:next];
  return followed;
}

@end
