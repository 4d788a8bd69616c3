#include "mac/compat/httpwire.h"

#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

// The longest chunk-size line taken (with its extensions).
enum { kChunkLineLimit = 4096 };

enum Phase {
  kStatusLine,
  kHeaderLines,
  kInterimLines,  // the header lines of a 1xx answer, which a final one follows
  kLengthBody,
  kCloseBody,
  kChunkSize,
  kChunkData,
  kChunkEnd,
  kTrailer,
  kDone,
  kBroken,
};

bool parseHttpTarget(const char* url, HttpTarget* target) {
  if (!url) return false;
  size_t at;
  if (strncasecmp(url, "http://", 7) == 0) {
    target->secure = false;
    at = 7;
  } else if (strncasecmp(url, "https://", 8) == 0) {
    target->secure = true;
    at = 8;
  } else {
    return false;
  }
  std::string s(url);
  size_t end = s.find_first_of("/?#", at);
  if (end == std::string::npos) end = s.size();
  std::string authority = s.substr(at, end - at);
  for (unsigned char c : authority)
    if (c <= 0x20 || c >= 0x7f) return false;
  size_t user = authority.rfind('@');
  if (user != std::string::npos) authority.erase(0, user + 1);
  std::string port;
  if (!authority.empty() && authority[0] == '[') {
    size_t close = authority.find(']');
    if (close == std::string::npos) return false;
    target->host = authority.substr(1, close - 1);
    if (close + 1 < authority.size()) {
      if (authority[close + 1] != ':') return false;
      port = authority.substr(close + 2);
    }
  } else {
    size_t colon = authority.find(':');
    target->host = authority.substr(0, colon);
    if (colon != std::string::npos) port = authority.substr(colon + 1);
  }
  if (target->host.empty()) return false;
  target->port = target->secure ? 443 : 80;
  if (!port.empty()) {
    if (port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos) return false;
    int value = atoi(port.c_str());
    if (value < 1 || value > 65535) return false;
    target->port = value;
  }
  target->hostField = authority;
  std::string path = s.substr(end, s.find('#', end) == std::string::npos ? std::string::npos : s.find('#', end) - end);
  if (path.empty() || path[0] != '/') path.insert(0, "/");
  target->path.clear();
  for (unsigned char c : path) {
    if (c <= 0x20 || c >= 0x7f) {
      char hex[4];
      snprintf(hex, sizeof hex, "%%%02X", c);
      target->path += hex;
    } else {
      target->path += (char)c;
    }
  }
  return true;
}

std::string httpRequest(const HttpTarget& target) {
  return "GET " + target.path + " HTTP/1.1\r\nHost: " + target.hostField +
         "\r\nAccept: */*\r\nConnection: close\r\n\r\n";
}

void startHttpReply(HttpReply* reply) {
  reply->phase = kStatusLine;
  reply->line.clear();
  reply->headBytes = 0;
  reply->answered = false;
  reply->status = 0;
  reply->headers.clear();
  reply->contentLength = -1;
  reply->chunked = false;
  reply->left = 0;
  reply->error = NULL;
}

static HttpEvent broken(HttpReply* reply, const char* why) {
  reply->phase = kBroken;
  reply->error = why;
  return kHttpBroken;
}

// "HTTP/1.x SP 3DIGIT [SP reason]": the status, or -1.
static int statusOf(const std::string& line) {
  if (line.size() < 12 || line.compare(0, 7, "HTTP/1.") != 0 || !isdigit((unsigned char)line[7]) ||
      line[8] != ' ')
    return -1;
  for (int i = 9; i < 12; i++)
    if (!isdigit((unsigned char)line[i])) return -1;
  if (line.size() > 12 && line[12] != ' ') return -1;
  return atoi(line.substr(9, 3).c_str());
}

static std::string trimmed(const std::string& s) {
  size_t a = s.find_first_not_of(" \t"), b = s.find_last_not_of(" \t");
  return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

// A header line of the final response (or of a trailer or an interim
// answer, when keep is false); false when it is no header line.
static bool takeHeader(HttpReply* reply, const std::string& line, bool keep) {
  if (line[0] == ' ' || line[0] == '\t') {
    // An obsolete continuation of the header before.
    if (keep && reply->headers.empty()) return false;
    if (keep) reply->headers.back().second += " " + trimmed(line);
    return true;
  }
  size_t colon = line.find(':');
  if (colon == 0 || colon == std::string::npos || line.find_first_of(" \t") < colon) return false;
  if (keep) reply->headers.push_back({line.substr(0, colon), trimmed(line.substr(colon + 1))});
  return true;
}

// The head has ended: the framing of the body from the status and the
// headers.
static HttpEvent endOfHead(HttpReply* reply) {
  const char* coding = NULL;
  for (auto& h : reply->headers)
    if (strcasecmp(h.first.c_str(), "Transfer-Encoding") == 0) coding = h.second.c_str();
  if (coding) {
    // Chunked when it is the last coding; otherwise the body runs to the end.
    std::string codings = coding;
    size_t comma = codings.rfind(',');
    reply->chunked = strcasecmp(trimmed(comma == std::string::npos ? codings : codings.substr(comma + 1)).c_str(),
                                "chunked") == 0;
  } else {
    for (auto& h : reply->headers) {
      if (strcasecmp(h.first.c_str(), "Content-Length") != 0) continue;
      const std::string& v = h.second;
      if (v.empty() || v.size() > 18 || v.find_first_not_of("0123456789") != std::string::npos)
        return broken(reply, "its Content-Length is not a number");
      int64_t length = (int64_t)strtoll(v.c_str(), NULL, 10);
      if (reply->contentLength >= 0 && reply->contentLength != length)
        return broken(reply, "it has two different Content-Lengths");
      reply->contentLength = length;
    }
  }
  if (reply->status == 204 || reply->status == 304) {
    reply->contentLength = -1;
    reply->chunked = false;
    reply->phase = kDone;
  } else if (reply->chunked) {
    reply->contentLength = -1;
    reply->phase = kChunkSize;
  } else if (reply->contentLength >= 0) {
    reply->left = (uint64_t)reply->contentLength;
    reply->phase = reply->left == 0 ? kDone : kLengthBody;
  } else {
    reply->phase = kCloseBody;
  }
  return kHttpHead;
}

// One whole line (its end taken off) in the current phase.
static HttpEvent takeLine(HttpReply* reply, const std::string& line) {
  switch (reply->phase) {
    case kStatusLine: {
      // Empty lines before a status line are passed over, as HTTP allows.
      if (line.empty()) return kHttpNeedMore;
      int status = statusOf(line);
      if (status < 0) return broken(reply, "the answer is not an HTTP/1 status line");
      if (status == 101) return broken(reply, "the server switched protocols");
      reply->status = status;
      reply->phase = status < 200 ? kInterimLines : kHeaderLines;
      return kHttpNeedMore;
    }
    case kInterimLines:
      if (line.empty()) {
        reply->phase = kStatusLine;
        return kHttpNeedMore;
      }
      return takeHeader(reply, line, false) ? kHttpNeedMore : broken(reply, "a header line is malformed");
    case kHeaderLines:
      if (line.empty()) return endOfHead(reply);
      return takeHeader(reply, line, true) ? kHttpNeedMore : broken(reply, "a header line is malformed");
    case kChunkSize: {
      size_t digits = 0;
      uint64_t size = 0;
      while (digits < line.size() && isxdigit((unsigned char)line[digits])) {
        if (digits == 15) return broken(reply, "a chunk size is too large");
        char c = (char)tolower((unsigned char)line[digits]);
        size = size * 16 + (uint64_t)(isdigit((unsigned char)c) ? c - '0' : c - 'a' + 10);
        digits++;
      }
      std::string rest = trimmed(line.substr(digits));
      if (digits == 0 || (!rest.empty() && rest[0] != ';')) return broken(reply, "a chunk size line is malformed");
      if (size == 0) {
        reply->headBytes = 0;
        reply->phase = kTrailer;
      } else {
        reply->left = size;
        reply->phase = kChunkData;
      }
      return kHttpNeedMore;
    }
    case kChunkEnd:
      if (!line.empty()) return broken(reply, "a chunk is longer than its size");
      reply->phase = kChunkSize;
      return kHttpNeedMore;
    case kTrailer:
      if (line.empty()) {
        reply->phase = kDone;
        return kHttpNeedMore;
      }
      return takeHeader(reply, line, false) ? kHttpNeedMore : broken(reply, "a trailer line is malformed");
    default:
      return broken(reply, "unexpected line");
  }
}

HttpEvent readHttpReply(HttpReply* reply, const char* data, size_t size, size_t* used, size_t* bodyLength) {
  *used = 0;
  *bodyLength = 0;
  if (size > 0) reply->answered = true;
  while (true) {
    switch (reply->phase) {
      case kDone:
        return kHttpComplete;
      case kBroken:
        return kHttpBroken;
      case kCloseBody:
      case kLengthBody:
      case kChunkData: {
        if (*used == size) return kHttpNeedMore;
        uint64_t take = size - *used;
        if (reply->phase != kCloseBody && take > reply->left) take = reply->left;
        *used += (size_t)take;
        *bodyLength = (size_t)take;
        if (reply->phase != kCloseBody) {
          reply->left -= take;
          if (reply->left == 0) reply->phase = reply->phase == kChunkData ? kChunkEnd : kDone;
        }
        return kHttpBody;
      }
      default: {
        // A line: of a head, a trailer or a chunk's framing.
        bool head = reply->phase == kStatusLine || reply->phase == kHeaderLines || reply->phase == kInterimLines ||
                    reply->phase == kTrailer;
        bool ended = false;
        while (*used < size) {
          char c = data[(*used)++];
          if (head && ++reply->headBytes > kHttpHeadLimit)
            return broken(reply, reply->phase == kTrailer ? "the trailer passes 100 KiB"
                                                          : "the headers pass 100 KiB");
          if (c == '\n') {
            ended = true;
            break;
          }
          if (!head && reply->line.size() >= kChunkLineLimit) return broken(reply, "a chunk size line is too long");
          reply->line += c;
        }
        if (!ended) return kHttpNeedMore;
        std::string line;
        line.swap(reply->line);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        HttpEvent event = takeLine(reply, line);
        if (event != kHttpNeedMore) return event;
      }
    }
  }
}

HttpEvent endHttpReply(HttpReply* reply) {
  switch (reply->phase) {
    case kDone:
    case kCloseBody:
      reply->phase = kDone;
      return kHttpComplete;
    case kBroken:
      return kHttpBroken;
    case kStatusLine:
      if (!reply->answered) return broken(reply, "the server closed the connection without an answer");
      return broken(reply, "the connection closed inside the status line");
    case kHeaderLines:
    case kInterimLines:
      return broken(reply, "the connection closed before the end of the headers");
    case kLengthBody:
      return broken(reply, "the connection closed before the body's Content-Length was reached");
    default:
      return broken(reply, "the connection closed before the last chunk of the body");
  }
}

const char* httpHeader(const HttpReply* reply, const char* name) {
  for (auto& h : reply->headers)
    if (strcasecmp(h.first.c_str(), name) == 0) return h.second.c_str();
  return NULL;
}
