// One HTTP GET into a file through libcurl's easy interface, on a worker
// thread that the caller joins at once. A failed first try is retried once
// without any proxy.
#include "linux/httpdownloader.h"

#include <limits.h>
#include <math.h>
#include <pthread.h>
#include <stdio.h>

#include "linux/curlapi.h"
#include "linux/desktop.h"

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

// Options common to both tries, in the order the transfer needs them.
static void setDownloadOptions(CURL* curl, const char* url, FILE* out) {
  limitProtocols(curl);
  curlApi.curl_easy_setopt(curl, CURLOPT_URL, url);
  curlApi.curl_easy_setopt(curl, CURLOPT_WRITEDATA, out);
  curlApi.curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curlApi.curl_easy_setopt(curl, CURLOPT_PROGRESSFUNCTION, progress_func);
  // A server that stops sending must not keep the start-up waiting for ever.
  curlApi.curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, connectTimeoutSeconds);
  curlApi.curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curlApi.curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, stallSeconds);
}

static void performTry(CURL* curl) {
  CURLcode res = curlApi.curl_easy_perform(curl);
  if (res != CURLE_OK)
    fprintf(stderr, "[HttpDownloader] curl_easy_perform() failed: %s\n", curlApi.curl_easy_strerror(res));
  else
    downloadWorked = true;
}

void* downloadThread(void* request) {
  DownloadRequest* req = (DownloadRequest*)request;
  FILE* out = fopen(req->file, "wb");
  printf("[HttpDownloader] Starting download of %s to %s...\n", req->url, req->file);
  if (!out) {
    // Nothing to write into: no transfer, and the download has failed.
    fprintf(stderr, "[HttpDownloader] Unable to open %s for writing\n", req->file);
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
    performTry(curl);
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
      // Start the file afresh, so that it holds only what the retry fetches
      // and not the first try's partial body in front of it.
      fclose(out);
      out = fopen(req->file, "wb");
      if (!out) {
        fprintf(stderr, "[HttpDownloader] Unable to open %s for writing\n", req->file);
        fflush(stderr);
      } else if ((curl = curlApi.curl_easy_init()) != NULL) {  // libcurl is loaded: the first try ran
        setDownloadOptions(curl, req->url, out);
        // The empty proxy name means no proxy, whatever the environment says.
        curlApi.curl_easy_setopt(curl, CURLOPT_PROXY, "");
        performTry(curl);
        curlApi.curl_easy_cleanup(curl);
        fflush(stderr);
      }
    }
  }

  fflush(stdout);
  // The stream may still hold the body's last bytes: a close that cannot
  // write them leaves the file short, which is no completed download.
  if (out && fclose(out) != 0 && downloadWorked) {
    fprintf(stderr, "[HttpDownloader] Unable to write %s\n", req->file);
    fflush(stderr);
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
