// The stand-in download's HTTP on the wire without a connection: the parts
// of a URL a request needs, and answers read in every split.
#include <gtest/gtest.h>

#include <string>

#include "mac/compat/httpwire.h"

namespace {

TEST(HttpTarget, TheRequestOfAURL) {
  struct {
    const char* url;
    const char* host;
    int port;
    const char* request;
  } rows[] = {
      {"http://h/v.txt", "h", 80, "GET /v.txt HTTP/1.1\r\nHost: h\r\n"},
      {"https://h", "h", 443, "GET / HTTP/1.1\r\nHost: h\r\n"},
      {"http://127.0.0.1:8080?q=1#frag", "127.0.0.1", 8080, "GET /?q=1 HTTP/1.1\r\nHost: 127.0.0.1:8080\r\n"},
      {"http://user:pw@h:81/a/b?c#d", "h", 81, "GET /a/b?c HTTP/1.1\r\nHost: h:81\r\n"},
      {"http://[::1]:9/x", "::1", 9, "GET /x HTTP/1.1\r\nHost: [::1]:9\r\n"},
      {"http://h/caf\xc3\xa9 x", "h", 80, "GET /caf%C3%A9%20x HTTP/1.1\r\nHost: h\r\n"},
  };
  for (auto& row : rows) {
    SCOPED_TRACE(row.url);
    HttpTarget t;
    ASSERT_TRUE(parseHttpTarget(row.url, &t));
    EXPECT_EQ(t.host, row.host);
    EXPECT_EQ(t.port, row.port);
    std::string request = httpRequest(t);
    EXPECT_EQ(request.compare(0, strlen(row.request), row.request), 0) << request;
    EXPECT_EQ(request.substr(request.size() - 4), "\r\n\r\n");
  }
  const char* refused[] = {"ftp://h/", "http://", "http:///p", "http://h:0/", "http://h:65536/",
                           "http://h:8a/", "http://[::1/", "http://h\r\nX: y/", "//h/p"};
  for (const char* url : refused) {
    HttpTarget t;
    EXPECT_FALSE(parseHttpTarget(url, &t)) << url;
  }
}

// What reading an answer in two pieces split at `split` gives: the events
// in order (H head, B body, C complete, X broken, E the end being read), and
// the body.
std::string readInTwo(const std::string& answer, size_t split, bool close, std::string* body, HttpReply* reply) {
  startHttpReply(reply);
  std::string events;
  body->clear();
  const std::string pieces[2] = {answer.substr(0, split), answer.substr(split)};
  for (const std::string& piece : pieces) {
    size_t at = 0;
    while (true) {
      size_t used = 0, length = 0;
      HttpEvent e = readHttpReply(reply, piece.data() + at, piece.size() - at, &used, &length);
      at += used;
      if (e == kHttpNeedMore) break;
      if (e == kHttpHead) {
        if (events.empty() || events.back() != 'H') events += 'H';
      } else if (e == kHttpBody) {
        body->append(piece, at - length, length);
        if (events.back() != 'B') events += 'B';
      } else {
        events += e == kHttpComplete ? 'C' : 'X';
        return events;
      }
    }
  }
  if (close) events += endHttpReply(reply) == kHttpComplete ? "EC" : "EX";
  return events;
}

TEST(HttpReply, AnswersReadInEverySplit) {
  std::string chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
  struct {
    const char* name;
    std::string answer;
    bool close;          // the connection ends after it
    const char* events;  // as readInTwo gives them
    const char* body;
    int status;
    long long length;
  } rows[] = {
      {"a length", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello", false, "HBC", "hello", 200, 5},
      {"a length, more after it", "HTTP/1.1 404 No\r\nContent-Length: 2\r\n\r\nnoEXTRA", false, "HBC", "no", 404, 2},
      {"chunks and a trailer", chunked + "5;ext\r\nhello\r\n1\r\n!\r\n0\r\nT: 1\r\n\r\n", false, "HBC", "hello!", 200,
       -1},
      {"to the end", "HTTP/1.0 200 OK\r\n\r\nall of it", true, "HBEC", "all of it", 200, -1},
      {"interim, then final", "HTTP/1.1 100 Continue\r\nX: 1\r\n\r\nHTTP/1.1 204 Empty\r\n\r\n", false, "HC", "", 204,
       -1},
      {"chunked wins over a length", "HTTP/1.1 200 OK\r\nContent-Length: 99\r\nTransfer-Encoding: chunked\r\n\r\n"
                                     "2\r\nab\r\n0\r\n\r\n",
       false, "HBC", "ab", 200, -1},
      {"nothing", "", true, "EX", "", 0, -1},
      {"a status line only", "HTTP/1.1 200 OK\r\n", true, "EX", "", 200, -1},
      {"half a status line", "HTTP/1.1 20", true, "EX", "", 0, -1},
      {"not HTTP", "ICY 200 OK\r\n\r\n", false, "X", "", 0, -1},
      {"switching protocols", "HTTP/1.1 101 Switching\r\n\r\n", false, "X", "", 0, -1},
      {"a length cut short", "HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\nabc", true, "HBEX", "abc", 200, 9},
      {"two lengths", "HTTP/1.1 200 OK\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab", false, "X", "", 200, 1},
      {"a chunk cut short", chunked + "ffff\r\nabc", true, "HBEX", "abc", 200, -1},
      {"no last chunk", chunked + "3\r\nabc\r\n", true, "HBEX", "abc", 200, -1},
      {"no end of the trailer", chunked + "3\r\nabc\r\n0\r\n", true, "HBEX", "abc", 200, -1},
      {"a chunk too long", chunked + "1\r\nab\r\n", false, "HBX", "a", 200, -1},
      {"a chunk size too large", chunked + "1000000000000000\r\n", false, "HX", "", 200, -1},
  };
  for (auto& row : rows) {
    SCOPED_TRACE(row.name);
    for (size_t split = 0; split <= row.answer.size(); split++) {
      SCOPED_TRACE(split);
      HttpReply reply;
      std::string body;
      std::string events = readInTwo(row.answer, split, row.close, &body, &reply);
      EXPECT_EQ(events, row.events);
      EXPECT_EQ(body, row.body);
      EXPECT_EQ(reply.status, row.status);
      EXPECT_EQ(reply.contentLength, row.length);
      if (events.back() == 'X') {
        EXPECT_NE(reply.error, nullptr);
      }
    }
  }
}

TEST(HttpReply, HeadsPastTheLimitAreRefused) {
  std::string manyLines;
  while (manyLines.size() <= kHttpHeadLimit) manyLines += "X-Line: y\r\n";
  struct {
    const char* name;
    std::string head;
    bool refused;
  } rows[] = {
      {"just within", "HTTP/1.1 200 OK\r\nX: " + std::string(kHttpHeadLimit - 24, 'a') + "\r\n\r\n", false},
      {"one byte over", "HTTP/1.1 200 OK\r\nX: " + std::string(kHttpHeadLimit - 23, 'a') + "\r\n\r\n", true},
      {"many lines", "HTTP/1.1 200 OK\r\n" + manyLines, true},
      {"interim answers count too", std::string(kHttpHeadLimit / 2, '\n') + "HTTP/1.1 100 C\r\n\r\n" +
                                        std::string(kHttpHeadLimit / 2, '\n') + "HTTP/1.1 200 OK\r\n\r\n",
       true},
  };
  for (auto& row : rows) {
    SCOPED_TRACE(row.name);
    HttpReply reply;
    startHttpReply(&reply);
    size_t used = 0, length = 0;
    HttpEvent e = readHttpReply(&reply, row.head.data(), row.head.size(), &used, &length);
    EXPECT_EQ(e, row.refused ? kHttpBroken : kHttpHead);
    if (row.refused) {
      EXPECT_EQ(used, (size_t)kHttpHeadLimit + 1);  // not a byte past the limit
    }
  }
}

}  // namespace
