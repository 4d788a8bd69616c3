// A small HTTP server on 127.0.0.1 for the download tests. It serves one
// connection at a time on its own thread; connection i gets the scripted
// answer i (the last one again once the script runs out).
#pragma once

#include <stddef.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct TestAnswer {
  std::string bytes;        // status line, headers and body as sent
  size_t sendCount = (size_t)-1;  // how many of bytes to send (all by default)
  int stallMs = 0;          // wait this long before closing (ends early when the client closes)
  size_t pieceSize = 0;     // send bytes in pieces of this size, pieceGapMs apart (0: at once)
  int pieceGapMs = 0;
  std::string repeat = ""; // then these bytes again and again, until the client
  size_t repeatLimit = 0;   // stops reading or this many of them have gone
};

struct TestHttpServer {
  int listenFd = -1;
  int port = 0;
  std::vector<TestAnswer> script;
  std::vector<std::string> requestLines;  // first line of each request received
  std::vector<size_t> bytesSent;           // of each answer, as far as the client took them
  std::mutex mutex;
  std::atomic<bool> stopping{false};
  std::thread thread;
  ~TestHttpServer();  // stops the server
};

// Binds a free port and starts serving; false when the socket cannot be set up.
bool startTestServer(TestHttpServer* server, const std::vector<TestAnswer>& script);
void stopTestServer(TestHttpServer* server);
std::vector<std::string> receivedRequestLines(TestHttpServer* server);
std::vector<size_t> sentAnswerBytes(TestHttpServer* server);
// A port on 127.0.0.1 on which nothing listens (bound, then closed).
int closedLocalPort();

// Answer helpers.
std::string httpAnswer(const char* status, const std::string& body, bool withLength,
                       const char* extraHeaders = "");
