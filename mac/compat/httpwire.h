// One HTTP/1.1 GET on the wire, for the download of urldownload.mm: the
// parts of an http or https URL that the request needs, the request's
// bytes, and the reading of the response as its bytes arrive. A response
// counts only when its status line and its headers are whole, and its body
// only when it ends as its framing says: its Content-Length reached, its
// last chunk and trailer read, or, with neither, the connection's end. No
// Cocoa; our own code.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <utility>
#include <vector>

// The most bytes that the status lines and header lines of one transfer's
// responses (interim ones included), or the trailer of a chunked body, may
// take. curl, which the Linux wrapper downloads with, refuses a header line
// past 100 KB; the same figure for a whole head is far above what an update
// server sends (well under 1 KiB), keeps what is read of a head bounded, and
// makes a server that sends header lines without end fail once it has sent
// that much, long before the idle time-out.
enum { kHttpHeadLimit = 100 * 1024 };

// What a request is sent to, from an absolute http or https URL.
struct HttpTarget {
  bool secure;           // https
  std::string host;      // the name or address to connect to (an IPv6 one without brackets)
  int port;              // given, or 80 / 443
  std::string hostField; // the Host header's value
  std::string path;      // the request target: path (at least "/") and query, percent-encoded
};
// False when url is not an absolute http or https URL (scheme in small
// letters) with a host.
bool parseHttpTarget(const char* url, HttpTarget* target);
// The bytes of a GET of target that asks the server to close the
// connection after its answer.
std::string httpRequest(const HttpTarget& target);

enum HttpEvent {
  kHttpNeedMore,  // every byte given was used; the response goes on
  kHttpHead,      // the final response's head has ended: status, headers and framing are known
  kHttpBody,      // body bytes: the last *bodyLength of the *used bytes
  kHttpComplete,  // the body has ended as its framing says
  kHttpBroken,    // no HTTP response, or one whose framing broke: the reason in error
};

struct HttpReply {
  int phase;
  std::string line;      // the line being read
  size_t headBytes;      // of the heads, or of the trailer, so far
  bool answered;         // a byte has come
  int status;            // of the final response, once its head has ended
  std::vector<std::pair<std::string, std::string>> headers;  // of the final response, as sent
  int64_t contentLength; // -1 when the body is not framed by a length
  bool chunked;
  uint64_t left;         // bytes of the body or the current chunk still to come
  const char* error;     // the reason of kHttpBroken
};

// A response about to arrive.
void startHttpReply(HttpReply* reply);
// Reads up to size bytes of data and says what they brought; *used is how
// many it took (all of them for kHttpNeedMore). Called again with the rest
// until it answers kHttpNeedMore, kHttpComplete or kHttpBroken, which it
// then keeps answering.
HttpEvent readHttpReply(HttpReply* reply, const char* data, size_t size, size_t* used, size_t* bodyLength);
// The connection's orderly end: kHttpComplete when the response is whole
// so, else kHttpBroken with the reason.
HttpEvent endHttpReply(HttpReply* reply);
// The value of the final response's first header of that name (in any
// case), NULL when it has none.
const char* httpHeader(const HttpReply* reply, const char* name);
