// The Cocoa downloader on the run thread, against a test HTTP server on
// 127.0.0.1: downloadFile with its log lines, and the stand-in download's
// delegate calls.
#include <ctype.h>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <gtest/gtest.h>
#include <objc/runtime.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <vector>

#include "mac/downloader.h"
#include "tests/linux/test_http_server.h"
#include "tests/support/testfiles.h"

namespace {

std::string body(size_t size) {
  std::string s(size, '\0');
  for (size_t i = 0; i < size; i++) s[i] = (char)('a' + (i * 7 + i / 251) % 26);
  return s;
}

std::string testFolder() {
  static std::string folder;
  if (folder.empty()) {
    std::string pattern = std::string(getenv("TMPDIR") ? getenv("TMPDIR") : "/tmp") + "/downloads-XXXXXX";
    folder = mkdtemp(&pattern[0]);
  }
  return folder;
}

std::vector<std::string> folderEntries() {
  std::vector<std::string> names;
  DIR* dir = opendir(testFolder().c_str());
  while (struct dirent* e = dir ? readdir(dir) : NULL)
    if (strcmp(e->d_name, ".") && strcmp(e->d_name, "..")) names.push_back(e->d_name);
  if (dir) closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

// The messages of the NSLog lines of text (after the date, program and thread).
std::vector<std::string> logMessages(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    size_t bracket = line.find("] ");
    if (bracket != std::string::npos) out.push_back(line.substr(bracket + 2));
    start = end + 1;
  }
  return out;
}

std::vector<std::string> withPrefix(const std::vector<std::string>& lines, const std::string& prefix) {
  std::vector<std::string> out;
  for (auto& l : lines)
    if (l.compare(0, prefix.size(), prefix) == 0) out.push_back(l.substr(prefix.size()));
  return out;
}

struct Result {
  bool ok;
  std::vector<std::string> log;
  double seconds;
};

Result download(const std::string& url, const std::string& file) {
  testing::internal::CaptureStderr();
  struct timespec a, b;
  clock_gettime(CLOCK_MONOTONIC, &a);
  bool ok = downloadFile((char*)url.c_str(), (char*)file.c_str());
  clock_gettime(CLOCK_MONOTONIC, &b);
  std::string err = testing::internal::GetCapturedStderr();
  return {ok, logMessages(err), (double)(b.tv_sec - a.tv_sec) + (b.tv_nsec - a.tv_nsec) / 1e9};
}

std::string urlOf(const TestHttpServer& server, const char* path) {
  return "http://127.0.0.1:" + std::to_string(server.port) + path;
}

// Counts the connections that have gone: the dealloc of the class of the
// streams a connection reads from, wrapped.
int connectionsFreed = 0;
IMP originalStreamDealloc = NULL;
void countedStreamDealloc(id self, SEL command) {
  connectionsFreed++;
  ((void (*)(id, SEL))(void (*)(void))originalStreamDealloc)(self, command);
}
void countConnections() {
  if (originalStreamDealloc) return;
  NSInputStream* in = nil;
  NSOutputStream* out = nil;
  [NSStream getStreamsToHost:[NSHost hostWithAddress:@"127.0.0.1"]
                        port:closedLocalPort()
                 inputStream:&in
                outputStream:&out];
  ASSERT_NE(in, nil);
  Method dealloc = class_getInstanceMethod([in class], @selector(dealloc));
  // The streams' own dealloc, not every object's.
  ASSERT_NE(dealloc, class_getInstanceMethod([NSObject class], @selector(dealloc)));
  originalStreamDealloc = method_setImplementation(dealloc, (IMP)(void (*)(void))countedStreamDealloc);
}

// A connection that is not let go keeps its streams and buffers. Each
// transfer here makes one connection.
TEST(DownloadFile, EachTransferLetsGoOfItsConnectionAndStartsItOnce) {
  countConnections();
  std::string cut = httpAnswer("200 OK", body(10000), true);
  struct {
    const char* name;
    std::vector<TestAnswer> script;
    bool ok;
  } rows[] = {
      {"error page", {{httpAnswer("404 Not Found", "no\n", true)}}, true},
      {"finished", {{httpAnswer("200 OK", body(300000), true)}}, true},
      {"cut short", {{cut, cut.size() - 4000}}, false},
  };
  for (auto& row : rows) {
    SCOPED_TRACE(row.name);
    TestHttpServer server;
    ASSERT_TRUE(startTestServer(&server, row.script));
    int freed = connectionsFreed;
    Result r = download(urlOf(server, "/v.txt"), testFolder() + "/let-go.bin");
    EXPECT_EQ(r.ok, row.ok);
    EXPECT_EQ(connectionsFreed, freed + 1);
    EXPECT_EQ(receivedRequestLines(&server).size(), 1u);
    for (auto& line : r.log) EXPECT_EQ(line.find("startLoading"), std::string::npos) << line;
  }
}

TEST(DownloadFile, WithALengthLogsThePercentage) {
  std::string data = body(300000);
  TestHttpServer server;
  ASSERT_TRUE(startTestServer(&server, {{httpAnswer("200 OK", data, true)}}));
  std::string file = testFolder() + "/with-length.bin";
  std::string url = urlOf(server, "/Skelvane-Mac64JRE-version.txt");
  Result r = download(url, file);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(readFile(file), data);
  ASSERT_GE(r.log.size(), 4u);
  EXPECT_EQ(r.log[0], "Starting download from = " + url);
  EXPECT_EQ(r.log[1], "Set destination file to " + file);
  EXPECT_EQ(r.log.back(), "downloadDidFinish");
  auto percents = withPrefix(r.log, "Percent complete - ");
  ASSERT_FALSE(percents.empty());
  double last = 0;
  for (auto& p : percents) {
    double v = atof(p.c_str());
    EXPECT_GE(v, last);
    EXPECT_LE(v, 100.0);
    EXPECT_EQ(p.find('.') + 7, p.size()) << p;  // %f: six decimals
    last = v;
  }
  EXPECT_EQ(percents.back(), "100.000000");
  EXPECT_TRUE(withPrefix(r.log, "Bytes received - ").empty());
  EXPECT_EQ(receivedRequestLines(&server), (std::vector<std::string>{"GET /Skelvane-Mac64JRE-version.txt HTTP/1.1"}));
}

TEST(DownloadFile, WithoutALengthLogsTheRunningTotal) {
  std::string data = body(120000);
  TestHttpServer server;
  ASSERT_TRUE(startTestServer(&server, {{httpAnswer("200 OK", data, false)}}));
  std::string file = testFolder() + "/no-length.bin";
  Result r = download(urlOf(server, "/archive.p2.l2"), file);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(readFile(file), data);
  auto totals = withPrefix(r.log, "Bytes received - ");
  ASSERT_FALSE(totals.empty());
  long previous = 0;
  for (auto& t : totals) {
    long v = atol(t.c_str());
    EXPECT_GT(v, previous);
    previous = v;
  }
  EXPECT_EQ(previous, (long)data.size());
  EXPECT_TRUE(withPrefix(r.log, "Percent complete - ").empty());
  EXPECT_EQ(r.log.back(), "downloadDidFinish");
}

TEST(DownloadFile, AnErrorPageIsATransferThatFinished) {
  TestHttpServer server;
  ASSERT_TRUE(startTestServer(&server, {{httpAnswer("404 Not Found", "no such file\n", true)}}));
  std::string file = testFolder() + "/missing.txt";
  Result r = download(urlOf(server, "/missing.txt"), file);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(readFile(file), "no such file\n");
  EXPECT_EQ(r.log.back(), "downloadDidFinish");
}

TEST(DownloadFile, AnExistingDestinationIsReplaced) {
  TestHttpServer server;
  ASSERT_TRUE(startTestServer(&server, {{httpAnswer("200 OK", "new\n", true)}}));
  std::string file = testFolder() + "/replaced.txt";
  writeFile(file, std::string(5000, 'o'));
  Result r = download(urlOf(server, "/v.txt"), file);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(readFile(file), "new\n");
  mode_t mask = umask(0);
  umask(mask);
  EXPECT_EQ(modeOf(file), (int)(0666 & ~mask));
}

// The part file takes the mode the system gives a new file: the umask is
// never set to read it, so no other thread ever sees it change. Every
// umask call of this program comes here.
std::atomic<int> umaskCalls{0};

}  // namespace

extern "C" mode_t umask(mode_t mask) {
  umaskCalls++;
  return (mode_t)syscall(SYS_umask, mask);
}

namespace {

TEST(DownloadFile, NoThreadSeesTheUmaskChange) {
  mode_t saved = umask(027);
  TestHttpServer server;
  ASSERT_TRUE(startTestServer(&server, {{httpAnswer("200 OK", "umask\n", true)}}));
  std::string file = testFolder() + "/umask.txt";
  int before = umaskCalls;
  Result r = download(urlOf(server, "/u.txt"), file);
  int calls = umaskCalls - before;
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(calls, 0) << "the umask was set during the download";
  EXPECT_EQ(modeOf(file), 0640);
  unlink(file.c_str());
  umask(saved);
}

TEST(DownloadFile, AClosedPortFailsWithTheErrorAndTheURL) {
  auto before = folderEntries();
  std::string url = "http://127.0.0.1:" + std::to_string(closedLocalPort()) + "/v.txt";
  std::string file = testFolder() + "/never.txt";
  Result r = download(url, file);
  EXPECT_FALSE(r.ok);
  auto failures = withPrefix(r.log, "Download failed! Error - ");
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_GT(failures[0].size(), url.size() + 1);
  EXPECT_EQ(failures[0].substr(failures[0].size() - url.size() - 1), " " + url);
  EXPECT_TRUE(withPrefix(r.log, "downloadDidFinish").empty());
  EXPECT_EQ(folderEntries(), before);  // nothing made, nothing left
}

TEST(DownloadFile, ABodyCutShortFailsAndLeavesTheOldFile) {
  std::string answer = httpAnswer("200 OK", body(10000), true);
  TestHttpServer server;
  ASSERT_TRUE(startTestServer(&server, {{answer, answer.size() - 4000}}));
  std::string file = testFolder() + "/kept.txt";
  writeFile(file, "old\n");
  auto before = folderEntries();
  Result r = download(urlOf(server, "/v.txt"), file);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(withPrefix(r.log, "Download failed! Error - ").size(), 1u);
  EXPECT_TRUE(readFile(file) == "old\n");
  EXPECT_EQ(folderEntries(), before);
}

// What a download of one scripted answer into a file that held "old\n"
// gave, with the folder's entries before and after.
struct OverOld {
  Result r;
  std::string content;
  std::vector<std::string> before, after;
};
OverOld downloadOverOld(const std::vector<TestAnswer>& script, TestHttpServer* server) {
  OverOld o;
  if (!startTestServer(server, script)) {
    ADD_FAILURE() << "no server";
    return o;
  }
  std::string file = testFolder() + "/over-old.txt";
  writeFile(file, "old\n");
  o.before = folderEntries();
  o.r = download(urlOf(*server, "/v.txt"), file);
  o.content = readFile(file);
  o.after = folderEntries();
  return o;
}

const char* const kChunkedHead = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n";

// An answer that is no whole HTTP response, or whose body ends before its
// framing says, is a failed download: the old file stays, no part is left.
TEST(DownloadFile, AnAnswerThatIsNotWholeFailsAndLeavesTheOldFile) {
  std::string chunked = kChunkedHead;
  struct {
    const char* name;
    std::string answer;
  } rows[] = {
      {"reads the request and closes", ""},
      {"a status line only", "HTTP/1.1 200 OK\r\n"},
      {"half a status line", "HTTP/1.1 20"},
      {"headers without their end", "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n"},
      {"no HTTP at all", "hello there\r\n\r\nbody"},
      {"a chunk cut short", chunked + "ffff\r\nabc"},
      {"no last chunk", chunked + "3\r\nabc\r\n"},
      {"the last chunk without the trailer's end", chunked + "3\r\nabc\r\n0\r\n"},
      {"a chunk longer than its size", chunked + "3\r\nabcdef\r\n0\r\n\r\n"},
      {"a chunk size that is not hex", chunked + "zz\r\nabc\r\n0\r\n\r\n"},
  };
  for (auto& row : rows) {
    SCOPED_TRACE(row.name);
    TestHttpServer server;
    OverOld o = downloadOverOld({{row.answer}}, &server);
    EXPECT_FALSE(o.r.ok);
    EXPECT_EQ(withPrefix(o.r.log, "Download failed! Error - ").size(), 1u);
    EXPECT_TRUE(withPrefix(o.r.log, "downloadDidFinish").empty());
    EXPECT_EQ(o.content, "old\n");
    EXPECT_EQ(o.after, o.before);
  }
}

// A body that ends as its framing says is the download, whatever pieces
// and line ends it came in.
TEST(DownloadFile, AnAnswerThatEndsAsItsFramingSaysFinishes) {
  std::string chunked = kChunkedHead;
  struct {
    const char* name;
    std::string answer;
    size_t pieceSize;
    const char* content;
  } rows[] = {
      {"chunks, an extension and a trailer", chunked + "3\r\nabc\r\n4;x=y\r\ndefg\r\n0\r\nX-After: 1\r\n\r\n", 0,
       "abcdefg"},
      {"chunks a byte at a time", chunked + "3\r\nabc\r\nA\r\n0123456789\r\n0\r\n\r\n", 1, "abc0123456789"},
      {"bare line feeds", "HTTP/1.1 200 OK\nTransfer-Encoding: chunked\n\n2\nhi\n0\n\n", 0, "hi"},
      {"no length: to the connection's end", "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\nuntil the end", 0,
       "until the end"},
      {"an interim answer first", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", 0,
       "ok"},
      {"an empty body", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", 0, ""},
  };
  for (auto& row : rows) {
    SCOPED_TRACE(row.name);
    TestHttpServer server;
    TestAnswer answer;
    answer.bytes = row.answer;
    answer.pieceSize = row.pieceSize;
    answer.pieceGapMs = row.pieceSize ? 2 : 0;
    OverOld o = downloadOverOld({answer}, &server);
    EXPECT_TRUE(o.r.ok);
    EXPECT_EQ(o.content, row.content);
    ASSERT_FALSE(o.r.log.empty());
    EXPECT_EQ(o.r.log.back(), "downloadDidFinish");
    EXPECT_EQ(o.after, o.before);
  }
}

// A server that sends header lines without end: the download fails once
// the headers pass their limit, long before the idle time-out and having
// read a bounded part of what was sent.
TEST(DownloadFile, HeadersWithoutEndFailAndLeaveTheOldFile) {
  const size_t sent = 64u << 20;
  struct {
    const char* name;
    const char* start;
    std::string repeat;
  } rows[] = {
      {"header lines", "HTTP/1.1 200 OK\r\n", "X-Filler: " + std::string(90, 'h') + "\r\n"},
      {"one endless line", "HTTP/1.1 200 OK\r\nX-Filler: ", std::string(4096, 'h')},
  };
  for (auto& row : rows) {
    SCOPED_TRACE(row.name);
    TestHttpServer server;
    TestAnswer answer;
    answer.bytes = row.start;
    answer.repeat = row.repeat;
    answer.repeatLimit = sent;
    OverOld o = downloadOverOld({answer}, &server);
    EXPECT_FALSE(o.r.ok);
    EXPECT_EQ(withPrefix(o.r.log, "Download failed! Error - ").size(), 1u);
    EXPECT_EQ(o.content, "old\n");
    EXPECT_EQ(o.after, o.before);
    stopTestServer(&server);  // it has recorded what went
    auto bytes = sentAnswerBytes(&server);
    ASSERT_EQ(bytes.size(), 1u);
    EXPECT_LT(bytes[0], sent / 4);  // the client stopped reading
  }
}

// A scheme in capitals is the same scheme, in the URL as in a Location; a
// URL of another scheme makes no download at all.
TEST(DownloadFile, TheSchemeIsTakenInAnyCase) {
  TestHttpServer server;
  ASSERT_TRUE(startTestServer(&server, {{httpAnswer("200 OK", "served\n", true)}}));
  std::string tail = "://127.0.0.1:" + std::to_string(server.port) + "/v.txt";
  const char* schemes[] = {"HTTP", "Http"};
  for (const char* scheme : schemes) {
    SCOPED_TRACE(scheme);
    std::string file = testFolder() + "/capitals.txt";
    unlink(file.c_str());
    Result r = download(scheme + tail, file);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(readFile(file), "served\n");
  }
  EXPECT_EQ(receivedRequestLines(&server), std::vector<std::string>(2, "GET /v.txt HTTP/1.1"));

  std::string source = testFolder() + "/local-source.txt";
  writeFile(source, "local\n");
  std::string file = testFolder() + "/from-file-url.txt";
  Result r = download("file://" + source, file);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.log, (std::vector<std::string>{"Starting download from = file://" + source, "Download failed"}));
  EXPECT_NE(access(file.c_str(), F_OK), 0);
}

TEST(DownloadFile, NoDownloadObjectFailsAtOnce) {
  std::string file = testFolder() + "/bad-url.txt";
  Result r = download("http://bad host/with spaces", file);
  EXPECT_FALSE(r.ok);
  EXPECT_LT(r.seconds, 0.2);
  ASSERT_EQ(r.log.size(), 2u);
  EXPECT_EQ(r.log[1], "Download failed");
  EXPECT_NE(access(file.c_str(), F_OK), 0);
}

// A name or URL path in each script, and a byte that is not UTF-8. The
// destination is a file name of the system (UTF-8 here as on a Mac); the
// URL is UTF-8 text. What cannot be either is a failed download that
// touches nothing, never a transfer of another URL into another file.
struct TextCase {
  const char* name;
  const char* text;
  bool utf8;
};
const TextCase textCases[] = {
    {"ascii", "plain.txt", true},
    {"e-acute", "caf\xc3\xa9.txt", true},
    {"cjk", "\xe6\x97\xa5\xe6\x9c\xac.txt", true},
    {"emoji", "\xf0\x9f\x98\x80.txt", true},
    {"not-utf8", "bad\xff.txt", false},
};

// "%" and two hex digits for each byte outside the unreserved set.
std::string percentEncoded(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    if (isalnum(c) || strchr("-._~/", c)) {
      out += (char)c;
    } else {
      char hex[4];
      snprintf(hex, sizeof hex, "%%%02X", c);
      out += hex;
    }
  }
  return out;
}

TEST(DownloadFile, DestinationNamesInEveryScript) {
  std::string folder = testFolder() + "/names";
  mkdir(folder.c_str(), 0755);
  for (const TextCase& c : textCases) {
    SCOPED_TRACE(c.name);
    TestHttpServer server;
    ASSERT_TRUE(startTestServer(&server, {{httpAnswer("200 OK", std::string("body of ") + c.name, true)}}));
    std::string file = folder + "/" + c.text;
    Result r = download(urlOf(server, "/v.txt"), file);
    if (c.utf8) {
      EXPECT_TRUE(r.ok);
      EXPECT_EQ(readFile(file), std::string("body of ") + c.name);
      ASSERT_FALSE(r.log.empty());
      EXPECT_EQ(r.log.back(), "downloadDidFinish");
    } else {
      EXPECT_FALSE(r.ok);
      EXPECT_EQ(r.log, (std::vector<std::string>{
                           "Download failed! The destination path is not in the file system's encoding"}));
      // Nothing fetched, nothing written under this name or a shorter one.
      EXPECT_TRUE(receivedRequestLines(&server).empty());
      EXPECT_NE(access(file.c_str(), F_OK), 0);
      EXPECT_NE(access((folder + "/bad").c_str(), F_OK), 0);
    }
  }
}

TEST(DownloadFile, URLsInEveryScript) {
  for (const TextCase& c : textCases) {
    SCOPED_TRACE(c.name);
    TestHttpServer server;
    ASSERT_TRUE(startTestServer(&server, {{httpAnswer("200 OK", "served\n", true)}}));
    std::string url = urlOf(server, "/") + c.text;
    std::string file = testFolder() + "/url-" + c.name + ".txt";
    Result r = download(url, file);
    auto requests = receivedRequestLines(&server);
    if (!c.utf8) {
      EXPECT_FALSE(r.ok);
      EXPECT_EQ(r.log, (std::vector<std::string>{"Download failed! The URL is not UTF-8 text"}));
      EXPECT_TRUE(requests.empty());
      EXPECT_NE(access(file.c_str(), F_OK), 0);
    } else if (r.ok) {
      // Fetched: exactly this path, its UTF-8 bytes percent-encoded.
      EXPECT_EQ(requests, (std::vector<std::string>{"GET /" + percentEncoded(c.text) + " HTTP/1.1"}));
      EXPECT_EQ(readFile(file), "served\n");
    } else {
      // A URL that the system does not take as one (raw non-ASCII text in
      // some versions): no download is made, nothing is fetched.
      ASSERT_FALSE(r.log.empty());
      EXPECT_EQ(r.log[0], "Starting download from = " + url);
      EXPECT_EQ(r.log.back(), "Download failed");
      EXPECT_TRUE(requests.empty());
    }
    if (strcmp(c.name, "ascii") == 0) {
      EXPECT_TRUE(r.ok);
    }
  }
}

}  // namespace

// A delegate that records what the stand-in download tells it.
@interface RecordingDelegate : NSObject {
 @public
  std::vector<std::string>* calls;
  NSThread* expectedThread;
  bool otherThread;
  NSUInteger bytes;
  int64_t expected;
  NSString* failingURL;
  NSInteger errorCode;
  bool done;
}
@end

@implementation RecordingDelegate
- (void)note:(const char*)call {
  calls->push_back(call);
  if ([NSThread currentThread] != expectedThread) otherThread = true;
}
- (void)download:(NSURLDownload*)download didReceiveResponse:(NSURLResponse*)response {
  (void)download;
  [self note:"response"];
  expected = [response expectedContentLength];
}
- (void)download:(NSURLDownload*)download didReceiveDataOfLength:(NSUInteger)length {
  (void)download;
  if (calls->empty() || calls->back() != "data") [self note:"data"];
  bytes += length;
}
- (void)downloadDidFinish:(NSURLDownload*)download {
  [download release];
  [self note:"finish"];
  done = true;
}
- (void)download:(NSURLDownload*)download didFailWithError:(NSError*)error {
  [download release];
  [self note:"fail"];
  failingURL = [[[error userInfo] objectForKey:NSURLErrorFailingURLStringErrorKey] retain];
  errorCode = [error code];
  done = true;
}
@end

// Counts the downloads that have gone, to show that none is kept alive.
static int downloadsFreed = 0;
@interface CountedDownload : CompatURLDownload
@end
@implementation CountedDownload
- (void)dealloc {
  downloadsFreed++;
  [super dealloc];
}
@end

namespace {

// The delegate's calls of one download, run for at most 15 seconds; the
// time it took in *seconds when asked.
std::vector<std::string> runDownload(const std::string& url, const std::string& file, RecordingDelegate* d,
                                     double timeout = 60, double* seconds = NULL) {
  std::vector<std::string> calls;
  d->calls = &calls;
  d->expectedThread = [NSThread currentThread];
  NSURLRequest* request = [NSURLRequest requestWithURL:[NSURL URLWithString:[NSString stringWithUTF8String:url.c_str()]]
                                           cachePolicy:NSURLRequestUseProtocolCachePolicy
                                       timeoutInterval:timeout];
  struct timespec a, b;
  clock_gettime(CLOCK_MONOTONIC, &a);
  CompatURLDownload* download = [[CountedDownload alloc] initWithRequest:request delegate:d];
  EXPECT_NE(download, nil);
  [download setDestination:[NSString stringWithUTF8String:file.c_str()] allowOverwrite:YES];
  // No delegate call before the run loop runs.
  EXPECT_TRUE(calls.empty());
  int freed = downloadsFreed;
  for (int i = 0; i < 300 && !d->done; i++) {
    NSAutoreleasePool* pool = [[NSAutoreleasePool alloc] init];
    [[NSRunLoop currentRunLoop] runUntilDate:[NSDate dateWithTimeIntervalSinceNow:0.05]];
    [pool drain];
  }
  clock_gettime(CLOCK_MONOTONIC, &b);
  if (seconds) *seconds = (double)(b.tv_sec - a.tv_sec) + (b.tv_nsec - a.tv_nsec) / 1e9;
  // The delegate released it at the end; nothing else holds it.
  EXPECT_EQ(downloadsFreed, freed + 1);
  return calls;
}

TEST(StandInDownload, DelegateCallsOnTheCreatingThreadInOrder) {
  std::string data = body(200000);
  TestHttpServer server;
  ASSERT_TRUE(startTestServer(&server, {{httpAnswer("200 OK", data, true)}}));
  RecordingDelegate* d = [[RecordingDelegate alloc] init];
  std::string file = testFolder() + "/delegate.bin";
  auto calls = runDownload(urlOf(server, "/d"), file, d);
  EXPECT_EQ(calls, (std::vector<std::string>{"response", "data", "finish"}));
  EXPECT_FALSE(d->otherThread);
  EXPECT_EQ(d->bytes, data.size());
  EXPECT_EQ(d->expected, (int64_t)data.size());
  EXPECT_EQ(readFile(file), data);
  [d release];
}

TEST(StandInDownload, AFailureNamesTheFailingURL) {
  RecordingDelegate* d = [[RecordingDelegate alloc] init];
  std::string url = "http://127.0.0.1:" + std::to_string(closedLocalPort()) + "/gone";
  auto calls = runDownload(url, testFolder() + "/gone", d);
  EXPECT_EQ(calls, (std::vector<std::string>{"fail"}));
  EXPECT_FALSE(d->otherThread);
  EXPECT_STREQ([d->failingURL UTF8String], url.c_str());
  [d->failingURL release];
  [d release];
}

TEST(StandInDownload, AnIdleTransferFailsAfterTheRequestsTimeOut) {
  std::string answer = httpAnswer("200 OK", body(1000), true);
  size_t head = answer.size() - 1000;
  struct {
    const char* name;
    size_t sendCount;
    std::vector<std::string> calls;
    NSUInteger bytes;
  } rows[] = {
      {"headers and 100 bytes, then nothing", head + 100, {"response", "data", "fail"}, 100},
      {"accepts and never answers", 0, {"fail"}, 0},
  };
  const double timeout = 1.5;
  for (auto& row : rows) {
    SCOPED_TRACE(row.name);
    TestHttpServer server;
    TestAnswer stall = {answer, row.sendCount, 30000};
    ASSERT_TRUE(startTestServer(&server, {stall}));
    std::string file = testFolder() + "/idle.bin";
    auto before = folderEntries();
    RecordingDelegate* d = [[RecordingDelegate alloc] init];
    double seconds = 0;
    auto calls = runDownload(urlOf(server, "/idle"), file, d, timeout, &seconds);
    EXPECT_EQ(calls, row.calls);
    EXPECT_EQ(d->errorCode, NSURLErrorTimedOut);
    EXPECT_EQ(d->bytes, row.bytes);
    EXPECT_GE(seconds, timeout - 0.1);
    EXPECT_LT(seconds, timeout + 2.0);
    EXPECT_EQ(folderEntries(), before);  // no part file left
    [d->failingURL release];
    [d release];
  }
}

TEST(StandInDownload, ARedirectsLocationIsResolvedAgainstTheRequestsURL) {
  struct {
    const char* path;
    const char* location;
    const char* followed;  // the second request line
  } rows[] = {
      {"/start", "/ok", "GET /ok HTTP/1.1"},
      {"/dir/start?x=1", "next.txt", "GET /dir/next.txt HTTP/1.1"},
      {"/a/b/start", "../up.txt", "GET /a/up.txt HTTP/1.1"},
  };
  for (auto& row : rows) {
    SCOPED_TRACE(row.location);
    std::string data = body(5000);
    std::string location = std::string("Location: ") + row.location + "\r\n";
    TestHttpServer server;
    ASSERT_TRUE(startTestServer(&server, {{httpAnswer("302 Found", "moved\n", true, location.c_str())},
                                          {httpAnswer("200 OK", data, true)}}));
    std::string file = testFolder() + "/redirected.bin";
    RecordingDelegate* d = [[RecordingDelegate alloc] init];
    auto calls = runDownload(urlOf(server, row.path), file, d, 5);
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back(), "finish");
    EXPECT_EQ(readFile(file), data);
    EXPECT_EQ(receivedRequestLines(&server),
              (std::vector<std::string>{std::string("GET ") + row.path + " HTTP/1.1", row.followed}));
    [d release];
  }
}

TEST(StandInDownload, ALocationInCapitalsIsFollowed) {
  TestHttpServer target;
  ASSERT_TRUE(startTestServer(&target, {{httpAnswer("200 OK", "next\n", true)}}));
  std::string location = "Location: HTTP://127.0.0.1:" + std::to_string(target.port) + "/next\r\n";
  TestHttpServer server;
  ASSERT_TRUE(startTestServer(&server, {{httpAnswer("302 Found", "moved\n", true, location.c_str())}}));
  std::string file = testFolder() + "/capital-location.bin";
  RecordingDelegate* d = [[RecordingDelegate alloc] init];
  auto calls = runDownload(urlOf(server, "/start"), file, d, 5);
  EXPECT_EQ(calls, (std::vector<std::string>{"response", "data", "finish"}));
  EXPECT_EQ(readFile(file), "next\n");
  EXPECT_EQ(receivedRequestLines(&server), (std::vector<std::string>{"GET /start HTTP/1.1"}));
  EXPECT_EQ(receivedRequestLines(&target), (std::vector<std::string>{"GET /next HTTP/1.1"}));
  [d->failingURL release];
  [d release];
}

// Header bytes are activity: a head that comes slowly, each byte well within
// the time-out though the whole takes longer, is no idle transfer.
TEST(StandInDownload, HeaderBytesKeepTheTransferAlive) {
  TestHttpServer server;
  TestAnswer slow;
  slow.bytes = httpAnswer("200 OK", "slow\n", true, "X-Slow: 1234567890\r\n");
  slow.pieceSize = 4;
  slow.pieceGapMs = 150;
  ASSERT_TRUE(startTestServer(&server, {slow}));
  const double timeout = 1.0;
  ASSERT_GT((slow.bytes.size() / slow.pieceSize) * slow.pieceGapMs / 1000.0, 2 * timeout);
  std::string file = testFolder() + "/slow-head.bin";
  RecordingDelegate* d = [[RecordingDelegate alloc] init];
  auto calls = runDownload(urlOf(server, "/slow"), file, d, timeout);
  EXPECT_EQ(calls, (std::vector<std::string>{"response", "data", "finish"}));
  EXPECT_EQ(readFile(file), "slow\n");
  [d->failingURL release];
  [d release];
}

TEST(StandInDownload, ARedirectLoopFailsAfterSixteenRedirects) {
  TestHttpServer server;
  ASSERT_TRUE(startTestServer(&server, {{httpAnswer("302 Found", "", true, "Location: /loop\r\n")}}));
  std::string file = testFolder() + "/loop.bin";
  auto before = folderEntries();
  RecordingDelegate* d = [[RecordingDelegate alloc] init];
  double seconds = 0;
  auto calls = runDownload(urlOf(server, "/loop"), file, d, 5, &seconds);
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.back(), "fail");
  EXPECT_EQ(d->errorCode, NSURLErrorHTTPTooManyRedirects);
  EXPECT_LT(seconds, 5.0);
  // The first request and the sixteen redirects it was allowed.
  EXPECT_EQ(receivedRequestLines(&server), std::vector<std::string>(17, "GET /loop HTTP/1.1"));
  EXPECT_EQ(folderEntries(), before);
  [d->failingURL release];
  [d release];
}

TEST(StandInDownload, ARedirectToAnotherProtocolFailsAtOnce) {
  TestHttpServer server;
  ASSERT_TRUE(startTestServer(&server, {{httpAnswer("302 Found", "", true, "Location: ftp://127.0.0.1/v.txt\r\n")}}));
  RecordingDelegate* d = [[RecordingDelegate alloc] init];
  double seconds = 0;
  auto calls = runDownload(urlOf(server, "/v.txt"), testFolder() + "/ftp.bin", d, 5, &seconds);
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.back(), "fail");
  EXPECT_EQ(d->errorCode, NSURLErrorUnsupportedURL);
  EXPECT_LT(seconds, 2.0);
  [d->failingURL release];
  [d release];
}

}  // namespace

// https: the server's certificate against the authorities GNUstep trusts.
namespace {

extern "C" char** environ;

// Runs a program with its output thrown away; true when it exited 0.
bool runQuietly(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back((char*)a.c_str());
  argv.push_back(NULL);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  int rc = posix_spawnp(&pid, argv[0], &actions, NULL, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return false;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The test's own certificate authority and server certificates, made once
// with openssl in the test folder: "self" is self-signed for localhost;
// the authority signed "name" for localhost, "other" for other.example
// and "address" for 127.0.0.1.
std::string tlsFolder() {
  static std::string folder;
  if (!folder.empty()) return folder;
  std::string f = testFolder() + "/tls";
  mkdir(f.c_str(), 0700);
  bool ok = runQuietly({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", f + "/ca.key",
                        "-out", f + "/ca.pem", "-days", "30", "-subj", "/CN=Download Test CA", "-addext",
                        "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign"}) &&
            runQuietly({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", f + "/self.key",
                        "-out", f + "/self.pem", "-days", "30", "-subj", "/CN=localhost", "-addext",
                        "subjectAltName=DNS:localhost"});
  const char* const signedOnes[][2] = {{"name", "DNS:localhost"}, {"other", "DNS:other.example"}, {"address", "IP:127.0.0.1"}};
  for (auto& one : signedOnes) {
    std::string base = f + "/" + one[0];
    writeFile(base + ".ext", std::string("subjectAltName=") + one[1] + "\nextendedKeyUsage=serverAuth\n");
    ok = ok &&
         runQuietly({"openssl", "req", "-newkey", "rsa:2048", "-nodes", "-keyout", base + ".key", "-out",
                     base + ".csr", "-subj", std::string("/CN=") + one[0]}) &&
         runQuietly({"openssl", "x509", "-req", "-in", base + ".csr", "-CA", f + "/ca.pem", "-CAkey", f + "/ca.key",
                     "-CAcreateserial", "-out", base + ".pem", "-days", "30", "-extfile", base + ".ext"});
  }
  if (ok) folder = f;
  return folder;
}

// An https server on 127.0.0.1 (Python's) with one certificate: every GET
// gets "over tls\n", and its request line goes to a file. It ends when the
// test process closes its standard input.
const char* const kHttpsServer = R"(
import http.server, os, ssl, sys, threading
cert, key, log = sys.argv[1:4]
class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    def do_GET(self):
        with open(log, "a") as f:
            f.write(self.requestline + "\n")
        body = b"over tls\n"
        self.send_response(200)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(body)
    def log_message(self, *args):
        pass
class Server(http.server.ThreadingHTTPServer):
    def handle_error(self, request, address):
        pass
server = Server(("127.0.0.1", 0), Handler)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(cert, key)
server.socket = context.wrap_socket(server.socket, server_side=True)
def stop():
    sys.stdin.read()
    os._exit(0)
threading.Thread(target=stop, daemon=True).start()
print(server.server_address[1], flush=True)
server.serve_forever()
)";

struct HttpsServer {
  pid_t pid = -1;
  int input = -1;  // its standard input
  int port = 0;
  std::string log;
  ~HttpsServer() {
    if (pid > 0) {
      close(input);
      kill(pid, SIGTERM);
      waitpid(pid, NULL, 0);
    }
  }
};

bool startHttpsServer(HttpsServer* server, const std::string& certificate) {
  static int count = 0;
  std::string base = tlsFolder() + "/" + certificate;
  server->log = tlsFolder() + "/requests-" + std::to_string(++count);
  int in[2], out[2];
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  std::string pem = base + ".pem", key = base + ".key";
  const char* argv[] = {"python3", "-c", kHttpsServer, pem.c_str(), key.c_str(), server->log.c_str(), NULL};
  int rc = posix_spawnp(&server->pid, "python3", &actions, NULL, (char**)argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  close(in[0]);
  close(out[1]);
  server->input = in[1];
  if (rc != 0) {
    server->pid = -1;
    close(in[1]);
    close(out[0]);
    return false;
  }
  char line[32] = {0};
  size_t got = 0;
  while (got < sizeof line - 1) {
    ssize_t n = read(out[0], line + got, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || line[got] == '\n') break;
    got++;
  }
  close(out[0]);
  server->port = atoi(line);
  return server->port > 0;
}

std::vector<std::string> httpsRequests(const HttpsServer& server) {
  std::vector<std::string> lines;
  std::string text = readFile(server.log);
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// Makes the test's authority trusted, or not, as a user of GNUstep does:
// through the GSTLSCAFile default (kept in the test's own defaults).
void trustTestAuthority(bool trusted) {
  NSUserDefaults* defaults = [NSUserDefaults standardUserDefaults];
  if (trusted)
    [defaults setObject:[NSString stringWithUTF8String:(tlsFolder() + "/ca.pem").c_str()] forKey:GSTLSCAFile];
  else
    [defaults removeObjectForKey:GSTLSCAFile];
  [defaults synchronize];
}

struct HttpsCase {
  const char* name;
  const char* certificate;
  const char* host;
  bool authorityTrusted;
  bool ok;
};
const HttpsCase kHttpsCases[] = {
    {"self-signed, the system's authorities", "self", "localhost", false, false},
    {"self-signed, the test's authority trusted", "self", "localhost", true, false},
    {"signed by an authority that is not trusted", "name", "localhost", false, false},
    {"trusted, for another host name", "other", "localhost", true, false},
    {"trusted, for a name, at an address", "name", "127.0.0.1", true, false},
    {"trusted, for an address, at a name", "address", "localhost", true, false},
    {"trusted for the host name", "name", "localhost", true, true},
    {"trusted for the address", "address", "127.0.0.1", true, true},
};

// A certificate this machine does not trust for the URL's host fails the
// download before any request goes out, and the old file stays; a trusted
// one is fetched.
TEST(DownloadFile, HttpsTakesOnlyACertificateTrustedForTheHost) {
  ASSERT_FALSE(tlsFolder().empty()) << "openssl could not make the test's certificates";
  for (const HttpsCase& c : kHttpsCases) {
    SCOPED_TRACE(c.name);
    HttpsServer server;
    ASSERT_TRUE(startHttpsServer(&server, c.certificate));
    trustTestAuthority(c.authorityTrusted);
    std::string url = std::string("https://") + c.host + ":" + std::to_string(server.port) + "/v.txt";
    std::string file = testFolder() + "/over-tls.txt";
    writeFile(file, "old\n");
    auto before = folderEntries();
    Result r = download(url, file);
    trustTestAuthority(false);
    EXPECT_EQ(r.ok, c.ok);
    if (c.ok) {
      EXPECT_EQ(readFile(file), "over tls\n");
      EXPECT_EQ(httpsRequests(server), (std::vector<std::string>{"GET /v.txt HTTP/1.1"}));
      ASSERT_FALSE(r.log.empty());
      EXPECT_EQ(r.log.back(), "downloadDidFinish");
    } else {
      auto failures = withPrefix(r.log, "Download failed! Error - ");
      EXPECT_EQ(failures.size(), 1u);
      std::string failure = failures.empty() ? "" : failures[0];
      EXPECT_EQ(failure.find("The certificate for this server is invalid."), 0u) << failure;
      EXPECT_NE(failure.find(std::string("\xe2\x80\x9c") + c.host + "\xe2\x80\x9d"), std::string::npos);
      EXPECT_NE(failure.find(" " + url), std::string::npos);
      EXPECT_TRUE(withPrefix(r.log, "downloadDidFinish").empty());
      EXPECT_TRUE(httpsRequests(server).empty());
      EXPECT_EQ(readFile(file), "old\n");
      EXPECT_EQ(folderEntries(), before);
    }
  }
}

// The stand-in's failure is NSURLDownload's on a Mac: the certificate
// error, with the URL.
TEST(StandInDownload, AnUntrustedCertificateFailsWithTheCertificateError) {
  ASSERT_FALSE(tlsFolder().empty()) << "openssl could not make the test's certificates";
  trustTestAuthority(true);
  for (const char* certificate : {"self", "other"}) {
    SCOPED_TRACE(certificate);
    HttpsServer server;
    ASSERT_TRUE(startHttpsServer(&server, certificate));
    std::string url = "https://localhost:" + std::to_string(server.port) + "/d";
    RecordingDelegate* d = [[RecordingDelegate alloc] init];
    auto calls = runDownload(url, testFolder() + "/untrusted.bin", d);
    EXPECT_EQ(calls, (std::vector<std::string>{"fail"}));
    EXPECT_EQ(d->errorCode, (NSInteger)NSURLErrorServerCertificateUntrusted);
    EXPECT_STREQ([d->failingURL UTF8String], url.c_str());
    [d->failingURL release];
    [d release];
  }
  trustTestAuthority(false);
}

}  // namespace
