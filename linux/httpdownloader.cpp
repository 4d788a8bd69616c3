// One HTTP GET into a file through libcurl's easy interface, on a worker
// thread that the caller joins at once. A failed first try is retried once
// without any proxy. The file is replaced only by a completed transfer.
#include "linux/httpdownloader.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <math.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/files.h"
#include "core/paths.h"
#include "desktop/desktop.h"
#include "linux/curlapi.h"

namespace {

// The caller's request, on its stack for as long as the worker runs.
struct DownloadRequest {
  char* url;
  char* file;
};

// Width of the console bar between the brackets.
const int barColumns = 40;
// Seconds a connection attempt may take.
const long connectTimeoutSeconds = 30;

}  // namespace

// Set by the worker when a try ends without a libcurl error.
static bool downloadWorked = false;
// A try that receives less than 1 byte a second for this long is abandoned.
static long stallSeconds = 60;

void setDownloadStallSeconds(long seconds) {
  stallSeconds = seconds;
}

int progress_func(void* clientp, double dltotal, double dlnow, double ultotal, double ulnow) {
  (void)clientp;
  (void)ultotal;
  (void)ulnow;
  if (dltotal == 0) return 0;
  double fraction = dlnow / dltotal;
  double marks = round(fraction * barColumns);  // halves away from zero
  printf("%3.0f%% [", fraction * 100);
  int column = 0;
  for (; column < marks; column++) putchar('=');
  for (; column < barColumns; column++) putchar(' ');
  printf("]\r");
  fflush(stdout);
  // More bytes than announced can give a percentage past 100; keep the
  // conversion inside int's range (setProgress takes anything above 100 as 100).
  double percent = fraction * 100;
  int value;
  if (percent >= (double)INT_MAX)
    value = INT_MAX;
  else if (percent <= (double)INT_MIN)
    value = INT_MIN;
  else
    value = (int)percent;
  setProgress(value);
  return 0;
}

// The update URL may come from a server's answer, so the transfer is held to
// the web's two protocols: a file:, ftp:, smb: or other URL fails as one of
// a protocol that is not supported. The text form of the options came with
// libcurl 7.85; an older library takes the bit masks.
static void limitProtocols(CURL* curl) {
  if (curlApi.curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https") != CURLE_OK)
    curlApi.curl_easy_setopt(curl, CURLOPT_PROTOCOLS, (long)(CURLPROTO_HTTP | CURLPROTO_HTTPS));
  if (curlApi.curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https") != CURLE_OK)
    curlApi.curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS, (long)(CURLPROTO_HTTP | CURLPROTO_HTTPS));
}

// The system's error of the last write that the body could not take, 0
// while every write went through.
static int writeError = 0;

// libcurl's write callback: fwrite, keeping the reason of a short write so
// that a full disk is told in the system's words.
static size_t writeBody(char* data, size_t size, size_t count, void* stream) {
  errno = 0;
  size_t written = fwrite(data, size, count, (FILE*)stream);
  if (written < count && writeError == 0) writeError = errno != 0 ? errno : EIO;
  return written;
}

// Options common to both tries, in the order the transfer needs them.
static void setDownloadOptions(CURL* curl, const char* url, FILE* out) {
  limitProtocols(curl);
  curlApi.curl_easy_setopt(curl, CURLOPT_URL, url);
  curlApi.curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, writeBody);
  curlApi.curl_easy_setopt(curl, CURLOPT_WRITEDATA, out);
  curlApi.curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curlApi.curl_easy_setopt(curl, CURLOPT_PROGRESSFUNCTION, progress_func);
  // A server that stops sending must not keep the start-up waiting for ever.
  curlApi.curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, connectTimeoutSeconds);
  curlApi.curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curlApi.curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, stallSeconds);
}

static void performTry(CURL* curl, const char* file) {
  writeError = 0;
  CURLcode res = curlApi.curl_easy_perform(curl);
  if (res != CURLE_OK)
    fprintf(stderr, "[HttpDownloader] curl_easy_perform() failed: %s\n", curlApi.curl_easy_strerror(res));
  else
    downloadWorked = true;
  if (writeError != 0) fprintf(stderr, "[HttpDownloader] Writing %s failed: %s\n", file, strerror(writeError));
}

// Counts the temporary download names made by this process.
static unsigned long tempCounter = 0;

// file + ".skdl-" + process id + "-" + counter.
static void nameDownloadTemp(char* name, size_t size, const char* file, int n, void* unused) {
  (void)n;
  (void)unused;
  snprintf(name, size, "%s.skdl-%ld-%lu", file, (long)getpid(), ++tempCounter);
}

// A download is written beside its destination (core/files.h's sibling
// temp, named by nameDownloadTemp) and takes the destination's name only
// once it is whole: a failed transfer leaves the old file as it was. In a
// folder that gives group and others no write (an install in the home) the
// file is the owner's alone until it is whole and then gets 0644, whatever
// the umask; in a folder open to them it gets the mode of any new file. A
// name already taken, by a link too, is never opened. NULL when no name is
// free or the destination is no file.
static FILE* openDownloadTemp(const char* file, char** temp, bool* ownerOnly) {
  // Only a file (or a link, which the rename replaces) gives way to the
  // download: never a folder or a device.
  struct stat old;
  if (lstat(file, &old) == 0 && !S_ISREG(old.st_mode) && !S_ISLNK(old.st_mode)) {
    errno = S_ISDIR(old.st_mode) ? EISDIR : EEXIST;
    return NULL;
  }
  char* folder = allocParentFolder(file);
  if (!folder) return NULL;
  struct stat info;
  *ownerOnly = stat(folder, &info) != 0 || (info.st_mode & 022) == 0;
  free(folder);
  // why no file could be made is in errno, for the caller's message
  return createSiblingTemp(file, nameDownloadTemp, NULL, 16, *ownerOnly ? 0600 : 0666, false, temp);
}

// The end of a download: the temporary file is brought to disk and renamed
// over the destination when the transfer worked, removed otherwise. False
// when it could not be written whole or put in place.
static bool finishDownloadTemp(FILE* out, char* temp, const char* file, bool ownerOnly, bool worked) {
  if (!worked) {
    dropSiblingTemp(out, temp);
    return true;
  }
  const mode_t whole = 0644;
  int error = placeSiblingTemp(out, temp, file, ownerOnly ? &whole : NULL);
  if (error != 0) {
    fprintf(stderr, "[HttpDownloader] Unable to write %s: %s\n", file, strerror(error));
    fflush(stderr);
    return false;
  }
  return true;
}

void* downloadThread(void* request) {
  DownloadRequest* req = (DownloadRequest*)request;
  char* temp = NULL;
  bool ownerOnly = true;
  FILE* out = openDownloadTemp(req->file, &temp, &ownerOnly);
  int openError = errno;
  printf("[HttpDownloader] Starting download of %s to %s...\n", req->url, req->file);
  if (!out) {
    // Nothing to write into: no transfer, and the download has failed.
    fprintf(stderr, "[HttpDownloader] Unable to open %s for writing: %s\n", req->file, strerror(openError));
    fflush(stderr);
    fflush(stdout);
    return NULL;
  }
  puts("[HttpDownloader] Kickstarting curl");
  fflush(stdout);

  // libcurl is loaded here, by the first download; without it the
  // download fails as one whose handle cannot be made.
  CURL* curl = loadCurl() ? curlApi.curl_easy_init() : NULL;
  if (!curl) {
    puts("[HttpDownloader] Unable to initialise CURL!");
  } else {
    puts("[HttpDownloader] Setting up download options");
    fflush(stdout);
    setDownloadOptions(curl, req->url, out);
    puts("[HttpDownloader] Starting download");
    fflush(stdout);
    performTry(curl, req->file);
    puts("[HttpDownloader] Done download");
    fflush(stdout);
    fflush(stderr);
    curlApi.curl_easy_cleanup(curl);
    puts("[HttpDownloader] Cleaned up");
    fflush(stdout);
    fflush(stderr);

    if (!downloadWorked) {
      puts("[HttpDownloader] Initial download failed. Retrying...");
      fflush(stdout);
      // Start afresh, so that the file holds only what the retry fetches
      // and not the first try's partial body in front of it.
      finishDownloadTemp(out, temp, req->file, ownerOnly, false);
      out = openDownloadTemp(req->file, &temp, &ownerOnly);
      if (!out) {
        fprintf(stderr, "[HttpDownloader] Unable to open %s for writing: %s\n", req->file, strerror(errno));
        fflush(stderr);
      } else if ((curl = curlApi.curl_easy_init()) != NULL) {  // libcurl is loaded: the first try ran
        setDownloadOptions(curl, req->url, out);
        // The empty proxy name means no proxy, whatever the environment says.
        curlApi.curl_easy_setopt(curl, CURLOPT_PROXY, "");
        performTry(curl, req->file);
        curlApi.curl_easy_cleanup(curl);
        fflush(stderr);
      }
    }
  }

  fflush(stdout);
  // The stream may still hold the body's last bytes: a file that cannot be
  // written whole is no completed download, and the old file stays.
  if (out && !finishDownloadTemp(out, temp, req->file, ownerOnly, downloadWorked)) {
    downloadWorked = false;
  }
  return NULL;
}

bool downloadFile(char* url, char* file) {
  downloadWorked = false;
  DownloadRequest request = {url, file};
  pthread_t worker;
  if (pthread_create(&worker, NULL, downloadThread, &request) != 0) {
    fprintf(stderr, "[HttpDownloader] Unable to start the download thread\n");
    return false;
  }
  pthread_join(worker, NULL);
  return downloadWorked;
}
