// Logging, clock, path building, heap strings and text encodings.
#include "core/utils.h"

#include <errno.h>
#include <fcntl.h>
#include <inttypes.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include "core/files.h"
#include "core/platform.h"

#include <limits.h>

#if WRAPPER_MAC
#include "core/macsystem.h"  // systemLog, processExecutablePath
#else
#include <sys/auxv.h>  // getauxval
#endif

FILE* fileToLogTo = NULL;
int64_t lastTimestamp = 0;

// Size of the log file path buffer (at most 1023 characters).
enum { LOG_PATH_SIZE = 1024 };
// Size of the blocks that hold the working folder.
enum { WORKING_DIR_SIZE = 1024 };

// ---- logging and clock --------------------------------------------------

// The delay prefix and the formatted message to one stream, flushed.
static void writePrefixed(FILE* stream, uint64_t delay, const char* format, va_list args) {
  va_list copy;
  va_copy(copy, args);
  fprintf(stream, "+%-8" PRIu64 " ", delay);
  vfprintf(stream, format, copy);
  va_end(copy);
  fflush(stream);
}

// One message with its delay prefix to the log file (when open) and to
// standard output, every target flushed; then the clock is read again so
// that the writing itself never counts towards the next delay.
static void writeMessage(const char* format, va_list args) {
  int64_t now = systemTimeMillis();
  int64_t delay = lastTimestamp == 0 ? 0 : now - lastTimestamp;
  // Two's-complement conversion: a clock set back prints as a large number.
  uint64_t shown = (uint64_t)delay;
  if (fileToLogTo != NULL) writePrefixed(fileToLogTo, shown, format, args);
  writePrefixed(stdout, shown, format, args);
  fflush(stderr);
  lastTimestamp = systemTimeMillis();
#if WRAPPER_MAC
  // The system log gets the message without the prefix; its time counts
  // towards the next delay.
  va_list copy;
  va_copy(copy, args);
  char* text = NULL;
  if (vasprintf(&text, format, copy) >= 0) {
    systemLog(text);
    free(text);
  }
  va_end(copy);
#endif
}

void logMessage(const char* format, ...) {
  va_list args;
  va_start(args, format);
  writeMessage(format, args);
  va_end(args);
}

static const char ERROR_FRAME[] = "*******************************************\n";
static const char SECTION_START[] = "++++++++++++++++++++++++++++++++++++++++++++++++\n";
static const char SECTION_END[] = "------------------------------------------------\n";

void logError(const char* format, ...) {
  logMessage("%s", ERROR_FRAME);
  va_list args;
  va_start(args, format);
  writeMessage(format, args);
  va_end(args);
  logMessage("%s", ERROR_FRAME);
  fflush(stdout);
  fflush(stderr);
}

void logStartSection(const char* name) {
  logMessage("%s", SECTION_START);
  logMessage("+++ Start: %s\n", name);
  logMessage("%s", SECTION_START);
}

void logEndSection(const char* name) {
  logMessage("%s", SECTION_END);
  logMessage("--- End: %s\n", name);
  logMessage("%s", SECTION_END);
}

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

void setFileToLogTo(FILE* stream) { fileToLogTo = stream; }

void closeLoggedFile() {
  logMessage("[Utils] Closing logging file.\n");
  if (fileToLogTo != NULL) {
    fclose(fileToLogTo);
    fileToLogTo = NULL;
  }
}

int64_t systemTimeMillis() {
  struct timeval tv;
  if (gettimeofday(&tv, NULL) != 0) {
    return 0;
  }
  return (int64_t)tv.tv_sec * 1000 + tv.tv_usec / 1000;
}

long getCurrentTimeMillis() {
  struct timespec ts;
  if (clock_gettime(CLOCK_REALTIME, &ts) != 0) {
    return 0;
  }
  // Unsigned arithmetic in the width of a long: on i386 this wraps modulo
  // 2^32 without signed overflow and keeps the low 32 bits of the clock.
  unsigned long seconds = (unsigned long)ts.tv_sec;
  unsigned long millis = seconds * 1000UL + (unsigned long)(ts.tv_nsec / 1000000);
  return (long)millis;
}

int getJustMillis() {
  struct timespec ts;
  if (clock_gettime(CLOCK_REALTIME, &ts) != 0) {
    return 0;
  }
  return (int)(ts.tv_nsec / 1000000);
}

void millisleep(long millis) {
  if (millis <= 0) {
    return;
  }
  struct timespec wanted;
  wanted.tv_sec = millis / 1000;
  wanted.tv_nsec = (millis % 1000) * 1000000L;
  struct timespec left;
  // A signal cuts a sleep short; sleep on for what is left.
  while (nanosleep(&wanted, &left) != 0 && errno == EINTR) {
    wanted = left;
  }
}

// ---- paths --------------------------------------------------------------

void toNativePath(char* path) {
  // '/' is the native separator on every supported system.
  (void)path;
}

char* pathcat(char* path, const char* name) {
  toNativePath(path);
  size_t length = strlen(path);
  if (length > 0 && path[length - 1] != '/') {
    path[length++] = '/';
    path[length] = '\0';
  }
  // The name is copied as it is; '/' needs no conversion.
  memmove(path + length, name, strlen(name) + 1);
  return path;
}

char* setPath(char* dest, const char* part1, const char* part2, const char* part3, const char* part4,
              const char* part5) {
  if (part1 == NULL) {
    dest[0] = '\0';
  } else if (dest != part1) {
    memmove(dest, part1, strlen(part1) + 1);
  }
  const char* rest[] = {part2, part3, part4, part5};
  for (const char* part : rest) {
    if (part != NULL) {
      pathcat(dest, part);
    }
  }
  return dest;
}

char* getAbsoluteExePath(char* exePath) {
  if (exePath == NULL || exePath[0] == '/') {
    return exePath;
  }
  char* result = (char*)calloc(WORKING_DIR_SIZE, 1);
  if (result == NULL) {
    return exePath;
  }
  if (getcwd(result, WORKING_DIR_SIZE) == NULL) {
    // Without the working folder the path as given is the best there is:
    // it still names the program relative to the working folder.
    logMessage("[Utils] Unable to read the working folder (%d); using '%s' as given\n", errno, exePath);
    free(result);
    return exePath;
  }
  size_t length = strlen(result);
  size_t needed = length + (length > 0 && result[length - 1] != '/' ? 1 : 0) + strlen(exePath);
  if (needed >= WORKING_DIR_SIZE) {
    logMessage("[Utils] Absolute path of '%s' does not fit in %d bytes; using it as given\n", exePath,
               (int)WORKING_DIR_SIZE);
    free(result);
    return exePath;
  }
  pathcat(result, exePath);
  return result;
}

char* getOwnExecutablePath() {
  char* result = (char*)calloc(WORKING_DIR_SIZE, 1);
  if (result == NULL) {
    return NULL;
  }
  char* resolved = (char*)calloc(PATH_MAX, 1);
  bool found = false;
  if (resolved != NULL) {
#if WRAPPER_MAC
    // The path the program was started by, which may be relative or pass
    // through links: realpath gives the file itself.
    char* given = (char*)calloc(PATH_MAX, 1);
    found = given != NULL && processExecutablePath(given, PATH_MAX) &&
            realpath(given, resolved) != NULL;
    free(given);
#else
    ssize_t length = readlink("/proc/self/exe", resolved, PATH_MAX - 1);
    if (length > 0) {
      resolved[length] = '\0';
      found = resolved[0] == '/';
    }
    if (!found) {
      // Without /proc: the path execve was given, read against the working
      // folder, which has not changed since.
      const char* execName = (const char*)getauxval(AT_EXECFN);
      found = execName != NULL && realpath(execName, resolved) != NULL;
    }
#endif
  }
  if (!found || strlen(resolved) >= WORKING_DIR_SIZE) {
    if (found) {
      errno = ENAMETOOLONG;
    }
    free(resolved);
    free(result);
    return NULL;
  }
  strcpy(result, resolved);
  free(resolved);
  return result;
}

void printWorkingDir() {
  char* dir = (char*)calloc(WORKING_DIR_SIZE, 1);
  if (dir == NULL) {
    return;
  }
  if (getcwd(dir, WORKING_DIR_SIZE) == NULL) {
    dir[0] = '\0';
  }
  logMessage("[Extractor] Working dir is '%s'\n", dir);
  free(dir);
}

bool isAbsolutePath(const char* path) { return path != NULL && path[0] == '/'; }

const char* pathToFile(const char* path) {
  const char* slash = strrchr(path, '/');
  return slash == NULL ? path : slash + 1;
}

int getPathToExe(char* buffer, int size) {
  if (buffer == NULL || size < 2) {
    return -1;
  }
  memset(buffer, 0, (size_t)size);
  ssize_t length = readlink("/proc/self/exe", buffer, (size_t)size - 1);
  if (length < 0) {
    buffer[0] = '\0';
    return -1;
  }
  logMessage("Path to exe is %s\n", buffer);
  return 0;
}

void editToWindowsSubsystem(const char* path, bool flag) {
  // Only meaningful for executables of another system.
  (void)path;
  (void)flag;
}

// ---- heap strings -------------------------------------------------------

char* allocCopy(const char* text) {
  if (text == NULL) {
    return NULL;
  }
  size_t length = strlen(text);
  char* copy = (char*)malloc(length + 1);
  if (copy != NULL) {
    memcpy(copy, text, length + 1);
  }
  return copy;
}

char* allocSubstring(const char* text, int start, int count) {
  if (count < 0) {
    count = 0;
  }
  char* result = (char*)malloc((size_t)count + 1);
  if (result == NULL) {
    return NULL;
  }
  if (count > 0) {
    memcpy(result, text + start, (size_t)count);
  }
  result[count] = '\0';
  return result;
}

int indexOf(const char* text, char c, int n) {
  if (n <= 0) {
    return -1;
  }
  for (int i = 0; text[i] != '\0'; i++) {
    if (text[i] == c && --n == 0) {
      return i;
    }
  }
  return -1;
}

int lastIndexOf(const char* text, char c) {
  int found = -1;
  for (int i = 0; text[i] != '\0'; i++) {
    if (text[i] == c) {
      found = i;
    }
  }
  return found;
}

char* allocTempString(const char* first, const char* second) {
  size_t a = strlen(first);
  size_t b = strlen(second);
  char* result = (char*)malloc(a + b + 1);
  if (result == NULL) {
    return NULL;
  }
  memcpy(result, first, a);
  memcpy(result + a, second, b + 1);
  return result;
}

char* allocTempPath(const char* first, const char* second) {
  size_t a = strlen(first);
  size_t b = strlen(second);
  char* result = (char*)malloc(a + 1 + b + 1);
  if (result == NULL) {
    return NULL;
  }
  memcpy(result, first, a + 1);
  toNativePath(result);
  pathcat(result, second);
  return result;
}

char* escapeSpaces(char* text, bool escape) {
  if (!escape) {
    return text;
  }
  size_t length = strlen(text);
  char* result = (char*)malloc(length * 2 + 1);
  if (result == NULL) {
    return NULL;
  }
  size_t out = 0;
  for (size_t i = 0; i < length; i++) {
    if (text[i] == ' ') {
      result[out++] = '\\';
    }
    result[out++] = text[i];
  }
  result[out] = '\0';
  return result;
}

char* quoteSpaciousString(const char* text) {
  size_t length = strlen(text);
  char* result = (char*)malloc(length + 3);
  if (result == NULL) {
    return NULL;
  }
  result[0] = '"';
  memcpy(result + 1, text, length);
  result[length + 1] = '"';
  result[length + 2] = '\0';
  return result;
}

char* quoteStringIfNecessary(char* text) {
  if (text[0] == '"') {
    return text;
  }
  return quoteSpaciousString(text);
}

void integerToA(int value, char* buffer) {
  // At most 7 characters and the NUL; longer numbers keep their first 7.
  snprintf(buffer, 8, "%d", value);
}

bool is32Bit() { return sizeof(void*) == 4; }

// ---- encodings ----------------------------------------------------------

static int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

int hexToBytes(unsigned char* out, int capacity, const char* hex) {
  if (capacity < 1) {
    // Not even room for the NUL.
    return 0;
  }
  int stored = 0;
  const char* p = hex;
  while (hexValue(p[0]) >= 0) {
    if (stored >= capacity - 1) {
      printf("[Utils] ERROR - HexToBytes is writing too far! %d %d\n", stored, capacity);
      fflush(stdout);
      break;
    }
    int high = hexValue(p[0]);
    int low = hexValue(p[1]);
    if (low < 0) {
      // A lone digit is a byte of its own value and the last one read.
      out[stored++] = (unsigned char)high;
      break;
    }
    out[stored++] = (unsigned char)(high * 16 + low);
    p += 2;
  }
  out[stored] = '\0';
  return stored;
}

int bytesToHex(char* out, const unsigned char* bytes, int count) {
  if (count <= 0) {
    return 0;
  }
  static const char digits[] = "0123456789abcdef";
  for (int i = 0; i < count; i++) {
    out[2 * i] = digits[bytes[i] >> 4];
    out[2 * i + 1] = digits[bytes[i] & 0x0F];
  }
  out[2 * count] = '\0';
  return 2 * count;
}

static const char encoding_table[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// Character code to 6-bit value; BASE64_INVALID for characters outside
// the alphabet.
static unsigned char* decoding_table = NULL;
enum { BASE64_INVALID = 0xFF };

void build_decoding_table() {
  if (decoding_table == NULL) {
    decoding_table = (unsigned char*)malloc(256);
    if (decoding_table == NULL) {
      return;
    }
  }
  memset(decoding_table, BASE64_INVALID, 256);
  for (int i = 0; i < 64; i++) {
    decoding_table[(unsigned char)encoding_table[i]] = (unsigned char)i;
  }
}

unsigned char* base64_decode(const char* data, size_t inputLength, size_t* outputLength) {
  if (decoding_table == NULL) {
    build_decoding_table();
    if (decoding_table == NULL) {
      return NULL;
    }
  }
  // An empty text decodes to nothing: null, like any text without data.
  if (data == NULL || outputLength == NULL || inputLength == 0 || inputLength % 4 != 0) {
    return NULL;
  }
  // A character outside the alphabet (and other than '=') makes the
  // whole text invalid rather than silently decoding to garbage.
  for (size_t i = 0; i < inputLength; i++) {
    unsigned char c = (unsigned char)data[i];
    if (c != '=' && decoding_table[c] == BASE64_INVALID) {
      return NULL;
    }
  }
  size_t length = inputLength / 4 * 3;
  if (data[inputLength - 1] == '=') length--;
  if (data[inputLength - 2] == '=') length--;
  *outputLength = length;
  unsigned char* decoded = (unsigned char*)malloc(length > 0 ? length : 1);
  if (decoded == NULL) {
    return NULL;
  }
  size_t out = 0;
  for (size_t i = 0; i < inputLength; i += 4) {
    uint32_t sextets[4];
    for (int k = 0; k < 4; k++) {
      unsigned char c = (unsigned char)data[i + k];
      sextets[k] = c == '=' ? 0 : decoding_table[c];
    }
    uint32_t triple = sextets[0] << 18 | sextets[1] << 12 | sextets[2] << 6 | sextets[3];
    if (out < length) decoded[out++] = (unsigned char)(triple >> 16);
    if (out < length) decoded[out++] = (unsigned char)(triple >> 8);
    if (out < length) decoded[out++] = (unsigned char)triple;
  }
  return decoded;
}

void base64_cleanup() {
  free(decoding_table);
  decoding_table = NULL;
}
