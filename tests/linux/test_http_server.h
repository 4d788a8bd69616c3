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
};

struct TestHttpServer {
  int listenFd = -1;
  int port = 0;
  std::vector<TestAnswer> script;
  std::vector<std::string> requestLines;  // first line of each request received
  std::mutex mutex;
  std::atomic<bool> stopping{false};
  std::thread thread;
  ~TestHttpServer();  // stops the server
};

// Binds a free port and starts serving; false when the socket cannot be set up.
bool startTestServer(TestHttpServer* server, const std::vector<TestAnswer>& script);
void stopTestServer(TestHttpServer* server);
std::vector<std::string> receivedRequestLines(TestHttpServer* server);
// A port on 127.0.0.1 on which nothing listens (bound, then closed).
int closedLocalPort();

// Answer helpers.
std::string httpAnswer(const char* status, const std::string& body, bool withLength,
                       const char* extraHeaders = "");
