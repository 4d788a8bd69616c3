#include "test_http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

static bool waitReadable(int fd, int ms) {
  struct pollfd p = {fd, POLLIN, 0};
  return poll(&p, 1, ms) > 0;
}

// Sends count bytes; adds what went to *sent. False when the client has gone.
static bool sendAll(int fd, const char* data, size_t count, size_t* sent) {
  while (count > 0) {
    ssize_t n = send(fd, data, count, MSG_NOSIGNAL);
    if (n <= 0) return false;
    data += n;
    count -= (size_t)n;
    *sent += (size_t)n;
  }
  return true;
}

static void serveConnection(TestHttpServer* server, int fd, const TestAnswer& answer) {
  std::string request;
  char buf[4096];
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (request.find("\r\n\r\n") == std::string::npos &&
         std::chrono::steady_clock::now() < deadline && !server->stopping) {
    if (!waitReadable(fd, 50)) continue;
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    request.append(buf, (size_t)n);
  }
  {
    std::lock_guard<std::mutex> guard(server->mutex);
    server->requestLines.push_back(request.substr(0, request.find("\r\n")));
  }
  size_t count = answer.sendCount < answer.bytes.size() ? answer.sendCount : answer.bytes.size();
  size_t sent = 0;
  bool open = true;
  size_t piece = answer.pieceSize ? answer.pieceSize : count;
  for (size_t at = 0; open && at < count && !server->stopping; at += piece) {
    if (at > 0) std::this_thread::sleep_for(std::chrono::milliseconds(answer.pieceGapMs));
    open = sendAll(fd, answer.bytes.data() + at, piece < count - at ? piece : count - at, &sent);
  }
  for (size_t repeated = 0; open && !answer.repeat.empty() && repeated < answer.repeatLimit && !server->stopping;
       repeated += answer.repeat.size())
    open = sendAll(fd, answer.repeat.data(), answer.repeat.size(), &sent);
  {
    std::lock_guard<std::mutex> guard(server->mutex);
    server->bytesSent.push_back(sent);
  }
  auto stallEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(answer.stallMs);
  while (std::chrono::steady_clock::now() < stallEnd && !server->stopping) {
    if (waitReadable(fd, 50)) {
      ssize_t n = recv(fd, buf, sizeof buf, 0);
      if (n <= 0) break;  // the client gave up
    }
  }
  close(fd);
}

static void serverLoop(TestHttpServer* server) {
  size_t served = 0;
  while (!server->stopping) {
    if (!waitReadable(server->listenFd, 50)) continue;
    int fd = accept(server->listenFd, NULL, NULL);
    if (fd < 0) continue;
    // With two answers, connections 0, 1 and 2 get answers 0, 1 and 1. startTestServer refuses an
    // empty script, so size() - 1 cannot wrap.
    size_t index = served < server->script.size() ? served : server->script.size() - 1;
    serveConnection(server, fd, server->script[index]);
    served++;
  }
}

static int bindLocal(int* port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  struct sockaddr_in addr;
  memset(&addr, 0, sizeof addr);
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel pick a free one, which getsockname then reads back.
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  if (bind(fd, (struct sockaddr*)&addr, sizeof addr) != 0 ||
      getsockname(fd, (struct sockaddr*)&addr, &len) != 0) {
    close(fd);
    return -1;
  }
  *port = ntohs(addr.sin_port);
  return fd;
}

bool startTestServer(TestHttpServer* server, const std::vector<TestAnswer>& script) {
  if (script.empty()) return false;
  server->script = script;
  server->listenFd = bindLocal(&server->port);
  if (server->listenFd < 0) return false;
  if (listen(server->listenFd, 8) != 0) {
    close(server->listenFd);
    server->listenFd = -1;
    return false;
  }
  server->thread = std::thread(serverLoop, server);
  return true;
}

void stopTestServer(TestHttpServer* server) {
  server->stopping = true;
  // The thread uses listenFd until it ends, so join comes before close. A second call finds
  // nothing to do, which lets the destructor follow an explicit stop.
  if (server->thread.joinable()) server->thread.join();
  if (server->listenFd >= 0) close(server->listenFd);
  server->listenFd = -1;
}

TestHttpServer::~TestHttpServer() {
  stopTestServer(this);
}

std::vector<std::string> receivedRequestLines(TestHttpServer* server) {
  std::lock_guard<std::mutex> guard(server->mutex);
  return server->requestLines;
}

std::vector<size_t> sentAnswerBytes(TestHttpServer* server) {
  std::lock_guard<std::mutex> guard(server->mutex);
  return server->bytesSent;
}

int closedLocalPort() {
  int port = 0;
  int fd = bindLocal(&port);
  if (fd < 0) return 0;
  close(fd);
  return port;
}

std::string httpAnswer(const char* status, const std::string& body, bool withLength,
                       const char* extraHeaders) {
  std::string head = std::string("HTTP/1.1 ") + status + "\r\n";
  head += extraHeaders;
  if (withLength) head += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  head += "Connection: close\r\n\r\n";
  return head + body;
}
