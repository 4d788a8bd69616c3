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

#include "desktop/desktop.h"
#include "linux/curlapi.h"

namespace {

// Brings the folder that holds path to disk: its entries, a rename among them.
void syncFolderOf(const char* path) {
  const char* slash = strrchr(path, '/');
  char* folder = slash == NULL ? strdup(".") : strndup(path, slash == path ? 1 : (size_t)(slash - path));
  if (folder == NULL) return;
  int fd = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    fsync(fd);
    close(fd);
  }
  free(folder);
}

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

// A download is written beside its destination, under file + ".skdl-" +
// process id + "-" + counter, and takes the destination's name only once
// it is whole: a failed transfer leaves the old file as it was. In a folder
// that gives group and others no write (an install in the home) the file is
// the owner's alone until it is whole and then gets 0644, whatever the
// umask; in a folder open to them it gets the mode of any new file. A name
// already taken, by a link too, is never opened. NULL when no name is free
// or the destination is no file.
static FILE* openDownloadTemp(const char* file, char** temp, bool* ownerOnly) {
  // Only a file (or a link, which the rename replaces) gives way to the
  // download: never a folder or a device.
  struct stat old;
  if (lstat(file, &old) == 0 && !S_ISREG(old.st_mode) && !S_ISLNK(old.st_mode)) {
    errno = S_ISDIR(old.st_mode) ? EISDIR : EEXIST;
    return NULL;
  }
  size_t size = strlen(file) + 64;
  char* name = (char*)malloc(size);
  if (!name) return NULL;
  // The folder's path, in the name's buffer for a moment.
  const char* slash = strrchr(file, '/');
  size_t folderLength = slash ? (slash == file ? 1 : (size_t)(slash - file)) : 0;
  memcpy(name, slash ? file : ".", slash ? folderLength : 1);
  name[slash ? folderLength : 1] = 0;
  struct stat info;
  *ownerOnly = stat(name, &info) != 0 || (info.st_mode & 022) == 0;
  for (int tries = 0; tries < 16; tries++) {
    snprintf(name, size, "%s.skdl-%ld-%lu", file, (long)getpid(), ++tempCounter);
    int fd = open(name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, *ownerOnly ? 0600 : 0666);
    if (fd >= 0) {
      FILE* out = fdopen(fd, "wb");
      if (out) {
        *temp = name;
        return out;
      }
      int error = errno;
      close(fd);
      unlink(name);
      errno = error;
      break;
    }
    if (errno != EEXIST) break;
  }
  int error = errno;
  free(name);
  errno = error;  // why no file could be made, for the caller's message
  return NULL;
}

// The end of a download: the temporary file is brought to disk and renamed
// over the destination when the transfer worked, removed otherwise. False
// when it could not be written whole or put in place.
static bool finishDownloadTemp(FILE* out, char* temp, const char* file, bool ownerOnly, bool worked) {
  int error = 0;
  if (fflush(out) != 0) error = errno;
  if (worked && error == 0) {
    if (ownerOnly && fchmod(fileno(out), 0644) != 0) error = errno;
    if (error == 0 && fsync(fileno(out)) != 0 && errno != EINVAL && errno != ENOTSUP) error = errno;
  }
  if (fclose(out) != 0 && error == 0) error = errno;
  if (worked && error == 0 && rename(temp, file) != 0) error = errno;
  bool placed = worked && error == 0;
  if (placed) syncFolderOf(file);  // the new name on disk too
  if (!placed) unlink(temp);
  free(temp);
  if (worked && !placed) {
    fprintf(stderr, "[HttpDownloader] Unable to write %s: %s\n", file, strerror(error != 0 ? error : EIO));
    fflush(stderr);
  }
  return placed || !worked;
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
