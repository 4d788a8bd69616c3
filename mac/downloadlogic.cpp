#include "mac/downloadlogic.h"

#include <ctype.h>
#include <math.h>
#include <string.h>

#include <string>

// The length of the scheme and its ":" at the start of s, 0 when there is none.
static size_t schemeLength(const std::string& s);

bool normaliseDownloadURL(const char* url, char* out, size_t size) {
  std::string text = url ? url : "";
  size_t scheme = schemeLength(text);
  for (size_t i = 0; i < scheme; i++) text[i] = (char)tolower((unsigned char)text[i]);
  if (text.compare(0, scheme, "http:") != 0 && text.compare(0, scheme, "https:") != 0) return false;
  if (scheme == 0 || text.size() + 1 > size) return false;
  memcpy(out, text.c_str(), text.size() + 1);
  return true;
}

void startCount(DownloadCount* count) {
  count->bytesReceived = 0;
  count->expected = -1;
  count->isDone = false;
  count->finished = false;
}

void countResponse(DownloadCount* count, int64_t expectedLength) {
  count->bytesReceived = 0;
  count->expected = expectedLength;
}

bool countData(DownloadCount* count, uint64_t length, float* percent) {
  // 32-bit arithmetic, wrapping as the platform's integers do.
  count->bytesReceived = (int32_t)((uint32_t)count->bytesReceived + (uint32_t)length);
  if (count->expected == -1) return false;
  // 0 of 0 bytes gives NaN and 5 of 0 infinity, which both become 100; 50 of 200 gives 25.
  float value = (float)count->bytesReceived / (float)count->expected * 100.0f;
  *percent = (isnan(value) || value >= 100.0f) ? 100.0f : value;
  return true;
}

void endCount(DownloadCount* count, bool finished) {
  count->isDone = true;
  count->finished = finished;
}

void startWatch(DownloadWatch* watch, double timeoutInterval, double now) {
  watch->timeout = timeoutInterval > 0 ? timeoutInterval : kDownloadDefaultTimeout;
  watch->lastActivity = now;
  watch->redirects = 0;
}

void watchActivity(DownloadWatch* watch, double now) {
  watch->lastActivity = now;
}

bool watchTimedOut(const DownloadWatch* watch, double now) {
  return now - watch->lastActivity >= watch->timeout;
}

bool watchRedirect(DownloadWatch* watch) {
  if (watch->redirects >= kDownloadRedirectLimit) return false;
  watch->redirects++;
  return true;
}

static size_t schemeLength(const std::string& s) {
  if (s.empty() || !isalpha((unsigned char)s[0])) return 0;
  for (size_t i = 1; i < s.size(); i++) {
    char c = s[i];
    if (c == ':') return i + 1;
    if (!isalnum((unsigned char)c) && c != '+' && c != '-' && c != '.') return 0;
  }
  return 0;
}

// A URL's parts after its scheme: "//authority" (with the slashes, or
// empty), the path, and the rest ("?query#fragment", or empty).
static void splitRest(const std::string& s, std::string* authority, std::string* path, std::string* rest) {
  size_t at = 0;
  authority->clear();
  if (s.compare(0, 2, "//") == 0) {
    at = s.find_first_of("/?#", 2);
    if (at == std::string::npos) at = s.size();
    *authority = s.substr(0, at);
  }
  size_t end = s.find_first_of("?#", at);
  if (end == std::string::npos) end = s.size();
  *path = s.substr(at, end - at);
  *rest = s.substr(end);
}

// RFC 3986's remove_dot_segments.
static std::string removeDots(const std::string& path) {
  std::string in = path, out;
  while (!in.empty()) {
    if (in.compare(0, 3, "../") == 0) {
      in.erase(0, 3);
    } else if (in.compare(0, 2, "./") == 0) {
      in.erase(0, 2);
    } else if (in.compare(0, 3, "/./") == 0) {
      in.erase(0, 2);
    } else if (in == "/.") {
      in = "/";
    } else if (in.compare(0, 4, "/../") == 0 || in == "/..") {
      in = in.size() == 3 ? "/" : in.substr(3);
      size_t cut = out.rfind('/');
      out.erase(cut == std::string::npos ? 0 : cut);
    } else if (in == "." || in == "..") {
      in.clear();
    } else {
      size_t next = in.find('/', 1);
      if (next == std::string::npos) next = in.size();
      out += in.substr(0, next);
      in.erase(0, next);
    }
  }
  return out;
}

bool resolveLocation(const char* base, const char* reference, char* out, size_t size) {
  std::string b = base ? base : "", r = reference ? reference : "";
  size_t baseScheme = schemeLength(b);
  if (baseScheme == 0 || r.empty()) return false;
  std::string target;
  size_t refScheme = schemeLength(r);
  std::string authority, path, rest;
  if (refScheme > 0) {
    splitRest(r.substr(refScheme), &authority, &path, &rest);
    target = r.substr(0, refScheme) + authority + removeDots(path) + rest;
  } else {
    std::string baseAuthority, basePath, baseRest;
    splitRest(b.substr(baseScheme), &baseAuthority, &basePath, &baseRest);
    std::string scheme = b.substr(0, baseScheme);
    splitRest(r, &authority, &path, &rest);
    if (!authority.empty()) {
      target = scheme + authority + removeDots(path) + rest;
    } else if (path.empty()) {
      // "?q" replaces base's query; "#f" alone keeps it.
      std::string query = baseRest.substr(0, baseRest.find('#'));
      target = scheme + baseAuthority + basePath + (rest[0] == '?' ? rest : query + rest);
    } else if (path[0] == '/') {
      target = scheme + baseAuthority + removeDots(path) + rest;
    } else {
      std::string merged;
      if (!baseAuthority.empty() && basePath.empty())
        merged = "/" + path;
      else
        merged = basePath.substr(0, basePath.rfind('/') == std::string::npos ? 0 : basePath.rfind('/') + 1) + path;
      target = scheme + baseAuthority + removeDots(merged) + rest;
    }
  }
  if (target.size() + 1 > size) return false;
  memcpy(out, target.c_str(), target.size() + 1);
  return true;
}
