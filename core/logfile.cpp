// The log file of a run, in the master folder's logs folder.
#include "core/logfile.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include "core/clock.h"
#include "core/files.h"
#include "core/installmode.h"
#include "core/log.h"
#include "core/paths.h"

// Size of the log file path buffer (at most 1023 characters).
enum { LOG_PATH_SIZE = 1024 };

FILE* setupFileLogging(const char* masterFolder) {
  char stamp[64];
  time_t seconds = time(NULL);
  struct tm local;
  if (localtime_r(&seconds, &local) == NULL || strftime(stamp, sizeof stamp, "%Y-%m-%d-%H-%M-%S", &local) == 0) {
    stamp[0] = '\0';
  }
  size_t used = strlen(stamp);
  snprintf(stamp + used, sizeof stamp - used, "-%03d.log", getJustMillis());

  // The folders are made whatever the length of the file path; the path
  // itself is joined in a roomy buffer and only used when it fits the
  // 1024 bytes of a log file path.
  char* path = (char*)malloc(5000);
  if (path == NULL) {
    setFileToLogTo(NULL);
    return NULL;
  }
  path[0] = '\0';
  size_t masterLength = strlen(masterFolder);
  if (masterLength + strlen("/logs/Wrapper-") + strlen(stamp) >= 5000) {
    logMessage("[Utils] Log file path in '%s' is too long; logging to standard output only.\n", masterFolder);
    free(path);
    setFileToLogTo(NULL);
    return NULL;
  }
  setPath(path, masterFolder, "logs");
  if (makeDir(masterFolder) != 0) {
    logMessage("[Utils] Unable to create folder %s: %s\n", masterFolder, strerror(errno));
  }
  removeOthersWrite(masterFolder);
  if (makeDir(path) != 0) {
    logMessage("[Utils] Unable to create folder %s: %s\n", path, strerror(errno));
  }
  pathcat(path, "Wrapper-");
  strcat(path, stamp);
  if (strlen(path) >= LOG_PATH_SIZE) {
    logMessage("[Utils] Log file path %s is too long; logging to standard output only.\n", path);
    free(path);
    setFileToLogTo(NULL);
    return NULL;
  }
  logMessage("[Extractor] Logging to %s\n", path);
  // Never through a link planted at the name, and never writable by group
  // or others in an install in the home, whatever the umask.
  int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, newFileMode());
  FILE* stream = fd >= 0 ? fdopen(fd, "w") : NULL;
  if (stream == NULL) {
    logMessage("[Utils] Unable to create log file %s, logging to standard output only: %s\n", path,
               strerror(errno));
  }
  if (stream == NULL && fd >= 0) {
    close(fd);
  }
  free(path);
  setFileToLogTo(stream);
  return stream;
}
