// downloadFile against a real HTTP server on 127.0.0.1: file content,
// result, console bar, setProgress values, the retry and the proxy.
#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "desktop/desktop.h"
#include "linux/httpdownloader.h"
#include "progress_recorder.h"
#include "test_http_server.h"
#include "tests/support/testfiles.h"

namespace {

const char* proxyVariables[] = {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY",
                                "all_proxy",  "ALL_PROXY",  "no_proxy",    "NO_PROXY"};

int countOf(const std::string& text, const std::string& part) {
  int n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) n++;
  return n;
}

// A body whose bytes differ along its length, so that a shifted or doubled
// copy never compares equal.
std::string patternBody(size_t size) {
  std::string body;
  for (size_t i = 0; i < size; i++) body += (char)('a' + (i * 7 + i / 26) % 26);
  return body;
}

const std::string fullBar = "100% [" + std::string(40, '=') + "]\r";
const char* failureLine = "[HttpDownloader] curl_easy_perform() failed: ";
const char* retryLine = "[HttpDownloader] Initial download failed. Retrying...\n";

struct Outcome {
  bool result;
  std::string out, err;
  double seconds;
};

class DownloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The tests decide about proxies themselves.
    for (const char* name : proxyVariables) unsetenv(name);
    char pattern[] = "/tmp/httpdownloader-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder = pattern;
    target = folder + "/download.bin";
    // Something longer than every body: the download must replace it.
    writeFile(target, std::string(20000, 'X'));
    clearRecordedProgress();
  }

  void TearDown() override {
    for (const char* name : proxyVariables) unsetenv(name);
    setDownloadStallSeconds(60);
    std::string command = "rm -rf '" + folder + "'";
    ASSERT_EQ(system(command.c_str()), 0);
  }

  std::string url(TestHttpServer* s, const char* path = "/file") {
    return "http://127.0.0.1:" + std::to_string(s->port) + path;
  }

  Outcome download(const std::string& address, const std::string& file) {
    std::vector<char> u(address.begin(), address.end()), f(file.begin(), file.end());
    u.push_back(0);
    f.push_back(0);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    auto start = std::chrono::steady_clock::now();
    bool result = downloadFile(u.data(), f.data());
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::string out = testing::internal::GetCapturedStdout();
    std::string err = testing::internal::GetCapturedStderr();
    return {result, out, err, seconds};
  }

  TestHttpServer server, proxy;
  std::string folder, target;
};

// ---- the console bar and setProgress, straight from the callback --------

struct BarCase {
  double total, received;
  const char* bar;  // NULL: nothing printed and no setProgress
  int progress;
};

TEST(ProgressFunc, BarAndProgressValue) {
  const std::string eq20(20, '='), sp20(20, ' ');
  const std::string half = " 50% [" + eq20 + sp20 + "]\r";
  const std::string none = "  0% [" + std::string(40, ' ') + "]\r";
  const std::string nearlyAll = "100% [" + std::string(40, '=') + "]\r";
  const std::string over = "150% [" + std::string(60, '=') + "]\r";
  // 1/80 = 0.0125: 0.5 marks, rounded away from zero to 1.
  const std::string oneMark = "  1% [=" + std::string(39, ' ') + "]\r";
  // 3/80 = 0.0375: 1.5 marks give 2; 3.75 % prints as 4 but passes 3.
  const std::string twoMarks = "  4% [==" + std::string(38, ' ') + "]\r";
  const BarCase cases[] = {
      {0, 0, NULL, 0},      {0, 500, NULL, 0},
      {1000, 0, none.c_str(), 0},  {200, 100, half.c_str(), 50},
      {1000, 999, nearlyAll.c_str(), 99}, {100, 150, over.c_str(), 150},
      {80, 1, oneMark.c_str(), 1}, {80, 3, twoMarks.c_str(), 3},
  };
  for (const BarCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.received << " of " << c.total);
    clearRecordedProgress();
    testing::internal::CaptureStdout();
    int rc = progress_func(NULL, c.total, c.received, 77, 33);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(rc, 0);
    if (!c.bar) {
      EXPECT_EQ(out, "");
      EXPECT_TRUE(recordedProgress().empty());
    } else {
      EXPECT_EQ(out, c.bar);
      EXPECT_EQ(recordedProgress(), std::vector<int>{c.progress});
    }
  }
}

// ---- whole downloads ------------------------------------------------------

struct ServerCase {
  const char* name;
  std::vector<TestAnswer> answers;
  bool result;
  std::string content;  // what the file holds afterwards
  size_t requests;      // connections the server saw
  bool bar;             // a console bar and setProgress values were expected
  int failures;         // failure lines on standard error
};

std::vector<ServerCase> serverCases() {
  const std::string body = patternBody(5000);
  const std::string page = "<html><body>Not Found</body></html>";
  const std::string moved = "<html>moved</html>";
  const std::string withLength = httpAnswer("200 OK", body, true);
  TestAnswer cut;  // announces the whole body, sends a third of it and hangs up
  cut.bytes = withLength;
  cut.sendCount = withLength.size() - 2 * body.size() / 3;
  return {
      {"with length", {{withLength}}, true, body, 1, true, 0},
      {"without length", {{httpAnswer("200 OK", body, false)}}, true, body, 1, false, 0},
      {"404 page", {{httpAnswer("404 Not Found", page, true, "Content-Type: text/html\r\n")}},
       true, page, 1, true, 0},
      {"redirect not followed",
       {{httpAnswer("302 Found", moved, true, "Location: /elsewhere\r\n")},
        {httpAnswer("200 OK", "followed", true)}},
       true, moved, 1, true, 0},
      // The retry starts the file afresh: the first try's third is not kept.
      {"broken first try, good retry", {cut, {withLength}}, true, body, 2, true, 1},
      // A failed download leaves the file as it was.
      {"both tries broken", {cut}, false, std::string(20000, 'X'), 2, true, 2},
  };
}

TEST_F(DownloadTest, AgainstServer) {
  for (const ServerCase& c : serverCases()) {
    SCOPED_TRACE(c.name);
    writeFile(target, std::string(20000, 'X'));
    TestHttpServer each;
    clearRecordedProgress();
    ASSERT_TRUE(startTestServer(&each, c.answers));
    Outcome o = download(url(&each), target);

    EXPECT_EQ(o.result, c.result);
    EXPECT_EQ(readFile(target), c.content);
    std::vector<std::string> requests = receivedRequestLines(&each);
    ASSERT_EQ(requests.size(), c.requests);
    for (const std::string& line : requests) EXPECT_EQ(line, "GET /file HTTP/1.1");

    std::vector<int> progress = recordedProgress();
    if (c.bar) {
      ASSERT_FALSE(progress.empty());
      for (int v : progress) {
        EXPECT_GE(v, 0);
        EXPECT_LE(v, 100);
      }
      EXPECT_NE(o.out.find("% ["), std::string::npos);
    } else {
      EXPECT_TRUE(progress.empty());
      EXPECT_EQ(o.out.find("% ["), std::string::npos);
    }
    if (c.result && c.failures == 0 && c.bar) {
      EXPECT_EQ(progress.back(), 100);
      EXPECT_NE(o.out.find(fullBar), std::string::npos);
    }
    EXPECT_EQ(countOf(o.err, failureLine), c.failures);
    EXPECT_EQ(countOf(o.out, retryLine), c.failures > 0 ? 1 : 0);
  }
}

TEST_F(DownloadTest, MessagesOfAGoodDownload) {
  ASSERT_TRUE(startTestServer(&server, {{httpAnswer("200 OK", "hello", true)}}));
  std::string address = url(&server);
  Outcome o = download(address, target);
  ASSERT_TRUE(o.result);
  const std::string lines[] = {
      "[HttpDownloader] Starting download of " + address + " to " + target + "...\n",
      "[HttpDownloader] Kickstarting curl\n",
      "[HttpDownloader] Setting up download options\n",
      "[HttpDownloader] Starting download\n",
      fullBar,
      "[HttpDownloader] Done download\n",
      "[HttpDownloader] Cleaned up\n",
  };
  size_t at = 0;
  for (const std::string& line : lines) {
    size_t found = o.out.find(line, at);
    ASSERT_NE(found, std::string::npos) << "missing in order: " << line << "\nin:\n" << o.out;
    at = found + line.size();
  }
  EXPECT_EQ(o.out.find("Retrying"), std::string::npos);
  EXPECT_EQ(o.err, "");
}

TEST_F(DownloadTest, NobodyListening) {
  // An update whose server cannot be reached keeps the version file it has.
  writeFile(target, "17");
  std::string address = "http://127.0.0.1:" + std::to_string(closedLocalPort()) + "/file";
  Outcome o = download(address, target);
  EXPECT_FALSE(o.result);
  EXPECT_EQ(readFile(target), "17");
  EXPECT_EQ(folderEntryNames(folder), std::vector<std::string>{"download.bin"});
  EXPECT_EQ(countOf(o.err, failureLine), 2);
  EXPECT_EQ(countOf(o.out, retryLine), 1);
  // The retry prints neither the done line nor the cleaned-up line.
  EXPECT_EQ(countOf(o.out, "[HttpDownloader] Done download\n"), 1);
  EXPECT_EQ(countOf(o.out, "[HttpDownloader] Cleaned up\n"), 1);
  EXPECT_TRUE(recordedProgress().empty());
}

// Only http and https: a URL of another protocol reaches nothing, not even
// a local file, and fails on both tries.
TEST_F(DownloadTest, OtherProtocolsAreRefused) {
  writeFile(folder + "/private.txt", "private");
  for (const char* scheme : {"file", "dict", "gopher", "telnet"}) {
    SCOPED_TRACE(scheme);
    TestHttpServer each;
    ASSERT_TRUE(startTestServer(&each, {{httpAnswer("200 OK", "served", true)}}));
    std::string address = strcmp(scheme, "file") == 0
                              ? "file://" + folder + "/private.txt"
                              : std::string(scheme) + "://127.0.0.1:" + std::to_string(each.port) + "/file";
    Outcome o = download(address, target);
    EXPECT_FALSE(o.result);
    EXPECT_EQ(readFile(target), std::string(20000, 'X'));
    usleep(100 * 1000);
    EXPECT_TRUE(receivedRequestLines(&each).empty());
    EXPECT_EQ(countOf(o.err, std::string(failureLine) + "Unsupported protocol\n"), 2) << o.err;
  }
}

// https is one of them: a URL of it gets as far as connecting.
TEST_F(DownloadTest, HttpsIsTried) {
  std::string address = "https://127.0.0.1:" + std::to_string(closedLocalPort()) + "/file";
  Outcome o = download(address, target);
  EXPECT_FALSE(o.result);
  EXPECT_EQ(countOf(o.err, std::string(failureLine) + "Couldn't connect to server\n"), 2) << o.err;
}

TEST_F(DownloadTest, OutputFileCannotBeOpened) {
  ASSERT_TRUE(startTestServer(&server, {{httpAnswer("200 OK", "hello", true)}}));
  std::string file = folder + "/missing/download.bin";
  Outcome o = download(url(&server), file);
  EXPECT_FALSE(o.result);
  // No transfer is made without somewhere to write it.
  usleep(200 * 1000);
  EXPECT_TRUE(receivedRequestLines(&server).empty());
  EXPECT_EQ(o.err, "[HttpDownloader] Unable to open " + file + " for writing: No such file or directory\n");
  EXPECT_EQ(o.out.find("Kickstarting curl"), std::string::npos);
}

// Bytes that never reach the disk are no completed download, also when the
// last of them are lost only as the file is closed (a body small enough to
// stay in the stream's buffer until then). A file size limit stands in for
// a full disk; the old file stays, and nothing else is left.
TEST_F(DownloadTest, BodyThatCannotBeWrittenIsAFailure) {
  struct Case {
    size_t size;
    rlim_t limit;
  } cases[] = {{3000, 1000}, {100000, 60000}};
  void (*oldHandler)(int) = signal(SIGXFSZ, SIG_IGN);
  struct rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    writeFile(target, "17");
    TestHttpServer each;
    ASSERT_TRUE(startTestServer(&each, {{httpAnswer("200 OK", patternBody(c.size), true)},
                                        {httpAnswer("200 OK", patternBody(c.size), true)}}));
    struct rlimit limited = saved;
    limited.rlim_cur = c.limit;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    Outcome o = download(url(&each), target);
    setrlimit(RLIMIT_FSIZE, &saved);
    EXPECT_FALSE(o.result);
    EXPECT_NE(o.err, "");
    EXPECT_EQ(readFile(target), "17");
    EXPECT_EQ(folderEntryNames(folder), std::vector<std::string>{"download.bin"});
  }
  signal(SIGXFSZ, oldHandler);
}

// Only a file gives way to a download: a folder or a device in its place
// is left alone, and nothing is written beside it.
TEST_F(DownloadTest, DestinationThatIsNoFileIsLeftAlone) {
  ASSERT_TRUE(startTestServer(&server, {{httpAnswer("200 OK", "hello", true)}}));
  std::string place = folder + "/place";
  ASSERT_EQ(mkdir(place.c_str(), 0755), 0);
  Outcome o = download(url(&server), place);
  EXPECT_FALSE(o.result);
  EXPECT_EQ(o.err, "[HttpDownloader] Unable to open " + place + " for writing: Is a directory\n");
  EXPECT_EQ(folderEntryNames(folder), (std::vector<std::string>{"download.bin", "place"}));
  EXPECT_EQ(folderEntryNames(place), std::vector<std::string>{});
}

// A download replaces the file by a new one, and whatever the umask it is
// the owner's to write alone in a folder that gives group and others no
// write (an install in the home); in a folder open to all (an install for
// all users) it gets the mode of any new file.
TEST_F(DownloadTest, ReplacesTheFileWithTheModeOfItsFolder) {
  struct Case {
    mode_t folderMode, mask, fileMode;
  } cases[] = {{0755, 0, 0644}, {0700, 0, 0644}, {0755, 077, 0644}, {0777, 0, 0666}, {0777, 022, 0644}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::oct << c.folderMode << " " << c.mask);
    TestHttpServer each;
    ASSERT_TRUE(startTestServer(&each, {{httpAnswer("200 OK", "18", true)}}));
    ASSERT_EQ(chmod(folder.c_str(), c.folderMode), 0);
    writeFile(target, "17");
    struct stat before, after;
    ASSERT_EQ(stat(target.c_str(), &before), 0);
    mode_t oldMask = umask(c.mask);
    Outcome o = download(url(&each), target);
    umask(oldMask);
    EXPECT_TRUE(o.result);
    EXPECT_EQ(readFile(target), "18");
    ASSERT_EQ(stat(target.c_str(), &after), 0);
    EXPECT_NE(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode & 07777, c.fileMode);
    EXPECT_EQ(folderEntryNames(folder), std::vector<std::string>{"download.bin"});
  }
}

TEST_F(DownloadTest, UnreachableProxyThenDirect) {
  const std::string body = patternBody(3000);
  ASSERT_TRUE(startTestServer(&server, {{httpAnswer("200 OK", body, true)}}));
  std::string proxyAddress = "http://127.0.0.1:" + std::to_string(closedLocalPort());
  setenv("http_proxy", proxyAddress.c_str(), 1);
  Outcome o = download(url(&server), target);
  EXPECT_TRUE(o.result);
  EXPECT_EQ(readFile(target), body);
  EXPECT_EQ(countOf(o.err, failureLine), 1);
  EXPECT_EQ(countOf(o.out, retryLine), 1);
  // Only the direct retry reached the server.
  EXPECT_EQ(receivedRequestLines(&server), std::vector<std::string>{"GET /file HTTP/1.1"});
  std::vector<int> progress = recordedProgress();
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back(), 100);
}

TEST_F(DownloadTest, FirstTryGoesThroughEnvironmentProxy) {
  ASSERT_TRUE(startTestServer(&server, {{httpAnswer("200 OK", "direct", true)}}));
  ASSERT_TRUE(startTestServer(&proxy, {{httpAnswer("200 OK", "via proxy", true)}}));
  std::string proxyAddress = "http://127.0.0.1:" + std::to_string(proxy.port);
  setenv("http_proxy", proxyAddress.c_str(), 1);
  std::string address = url(&server);
  Outcome o = download(address, target);
  EXPECT_TRUE(o.result);
  EXPECT_EQ(readFile(target), "via proxy");
  EXPECT_EQ(receivedRequestLines(&proxy), std::vector<std::string>{"GET " + address + " HTTP/1.1"});
  EXPECT_TRUE(receivedRequestLines(&server).empty());
  EXPECT_EQ(o.out.find("Retrying"), std::string::npos);
}

TEST_F(DownloadTest, StalledServerIsAbandoned) {
  setDownloadStallSeconds(1);
  const std::string body = patternBody(1000);
  const std::string answer = httpAnswer("200 OK", body, true);
  struct StallCase {
    const char* name;
    size_t sendCount;
  } cases[] = {
      {"silent after the request", 0},
      // Only two bytes of the body: libcurl measures the speed over the last
      // few seconds, so a larger burst would keep the try alive for longer.
      {"silent in the middle of the body", answer.size() - body.size() + 2},
  };
  for (const StallCase& c : cases) {
    SCOPED_TRACE(c.name);
    TestHttpServer each;
    TestAnswer stall;
    stall.bytes = answer;
    stall.sendCount = c.sendCount;
    stall.stallMs = 30000;
    ASSERT_TRUE(startTestServer(&each, {stall}));
    Outcome o = download(url(&each), target);
    EXPECT_FALSE(o.result);
    EXPECT_EQ(receivedRequestLines(&each).size(), 2u);
    EXPECT_EQ(countOf(o.err, failureLine), 2);
    // Two tries of about a second each, far from the server's 30 s.
    EXPECT_LT(o.seconds, 15.0);
  }
}

}  // namespace
