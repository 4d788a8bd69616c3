// The Cocoa-free part of the macOS downloader: the URLs it takes, the byte
// count of one transfer, its progress figure and its end; the time-out,
// redirect and Location rules of the download that stands in for
// NSURLDownload.
#pragma once

#include <stddef.h>
#include <stdint.h>

// The URL text that a download is made for: the URL (or a resolved
// Location) with its scheme, which is case-insensitive, in small letters,
// the form that every URL loader takes. False, with nothing written, when
// the scheme is not http or https (downloads speak those only, though the
// system's loader would also take file and other URLs), or when the result
// does not fit in size bytes (its NUL included).
bool normaliseDownloadURL(const char* url, char* out, size_t size);

struct DownloadCount {
  int32_t bytesReceived;  // since the last response (32-bit, wraps)
  int64_t expected;       // the last response's expected length, -1 for none
  bool isDone;            // ended, finished or failed
  bool finished;          // ended through the platform's finish report
};

// A transfer about to start: no count, not done.
void startCount(DownloadCount* count);
// A response: the count starts again at 0.
void countResponse(DownloadCount* count, int64_t expectedLength);
// A data report of length bytes. True when the progress is a percentage,
// which is then in *percent (single precision, 100 when it would reach or
// pass 100 or is not a number); false when the response gave no length
// (the running total is bytesReceived).
bool countData(DownloadCount* count, uint64_t length, float* percent);
// The end of the transfer.
void endCount(DownloadCount* count, bool finished);

// The rules that the download of mac/compat/ keeps as NSURLDownload does on
// a Mac: a time-out when no data comes for the request's time-out
// interval, at most kDownloadRedirectLimit redirects, and a Location that
// is resolved against the URL of the request it answers.
enum { kDownloadRedirectLimit = 16 };
// The default time-out interval of a request, also for one that gives none.
#define kDownloadDefaultTimeout 60.0

struct DownloadWatch {
  double timeout;       // seconds without data after which the transfer fails
  double lastActivity;  // monotonic seconds of the start, a response, data or a redirect
  int redirects;        // redirects followed so far
};

// A transfer starting at now with the request's time-out interval (the
// default when it is not a positive number).
void startWatch(DownloadWatch* watch, double timeoutInterval, double now);
// A response, data or a redirect at now: the idle time starts again.
void watchActivity(DownloadWatch* watch, double now);
// True when the transfer has been idle for its time-out or longer at now.
bool watchTimedOut(const DownloadWatch* watch, double now);
// A redirect: true (and counted) when it may be followed, false once
// kDownloadRedirectLimit have been followed.
bool watchRedirect(DownloadWatch* watch);
// The URL that reference (a Location header's value) names, resolved
// against the absolute URL base as a browser does (RFC 3986, section 5):
// a full URL stands, "//host/p" takes base's scheme, "/p" base's scheme and
// host, "p" and "../p" go by base's folder, "?q" keeps base's path. False
// when base is not absolute, reference is empty or the result does not
// fit in size bytes (its NUL included).
bool resolveLocation(const char* base, const char* reference, char* out, size_t size);
