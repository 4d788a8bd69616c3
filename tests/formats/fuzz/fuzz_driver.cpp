// libFuzzer driver for one of the inputs of fuzz_inputs.h, chosen at build
// time (FUZZ_FIELDS, FUZZ_MARKERS, FUZZ_ARCHIVE, FUZZ_ARCHIVE_KEY).
//
// The code under test ends the process on some inputs. The fuzz build of
// the formats sources (WRAPPER_FUZZ) calls fuzzEndProcess instead, which
// jumps back here; the streams the input opened with fopen are tracked
// (the link wraps fopen, fdopen, fclose and remove) and closed afterwards.
//
// The archive file of an input ("input.p2" in the work folder) is kept in
// memory: the input's write and the extraction's reads go to a stream over
// one buffer that seeks like a file (also past its end, where reads find
// the end), and its removal is noted. Everything the extraction writes goes
// to the real file system as in the wrapper.
#include <errno.h>
#include <setjmp.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <unistd.h>

#include <set>
#include <string>

#include "fuzz_inputs.h"

static jmp_buf backToDriver;
static bool inInput;
static std::set<FILE*>* openStreams;

extern "C" FILE* __real_fopen(const char* path, const char* mode);
extern "C" FILE* __real_fdopen(int fd, const char* mode);
extern "C" int __real_fclose(FILE* stream);
extern "C" int __real_remove(const char* path);

// The driver's own streams give the fuzzer no coverage: their calls count
// log lines and reads, not paths of the code under test.
#define DRIVER_ONLY __attribute__((no_sanitize("coverage")))

// The in-memory archive file: its bytes, whether it exists, and the
// position of the one stream open on it.
static char archivePath[128];
static std::string archiveBytes;
static bool archiveExists;
static off64_t archivePosition;

DRIVER_ONLY static ssize_t archiveRead(void*, char* buffer, size_t size) {
  if (archivePosition >= (off64_t)archiveBytes.size()) return 0;
  size_t n = archiveBytes.size() - (size_t)archivePosition;
  if (n > size) n = size;
  memcpy(buffer, archiveBytes.data() + archivePosition, n);
  archivePosition += (off64_t)n;
  return (ssize_t)n;
}

DRIVER_ONLY static ssize_t archiveWrite(void*, const char* buffer, size_t size) {
  if ((size_t)archivePosition > archiveBytes.size()) archiveBytes.resize((size_t)archivePosition);
  archiveBytes.replace((size_t)archivePosition, size, buffer, size);
  archivePosition += (off64_t)size;
  return (ssize_t)size;
}

DRIVER_ONLY static int archiveSeek(void*, off64_t* offset, int whence) {
  off64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? archivePosition : (off64_t)archiveBytes.size();
  if (base + *offset < 0) {
    errno = EINVAL;
    return -1;
  }
  archivePosition = base + *offset;
  *offset = archivePosition;
  return 0;
}

// Only "rb" and "wb" are used on the archive path.
static FILE* openArchive(const char* mode) {
  bool writing = mode[0] == 'w';
  if (!writing && !archiveExists) {
    errno = ENOENT;
    return NULL;
  }
  if (writing) archiveBytes.clear();
  archiveExists = true;
  archivePosition = 0;
  cookie_io_functions_t io = {archiveRead, archiveWrite, archiveSeek, NULL};
  return fopencookie(NULL, writing ? "w" : "r", io);
}

extern "C" FILE* __wrap_fopen(const char* path, const char* mode) {
  FILE* stream = inInput && strcmp(path, archivePath) == 0 && (mode[0] == 'r' || mode[0] == 'w') &&
                         mode[1] == 'b' && mode[2] == 0
                     ? openArchive(mode)
                     : __real_fopen(path, mode);
  if (stream && inInput) openStreams->insert(stream);
  return stream;
}

extern "C" int __wrap_remove(const char* path) {
  if (strcmp(path, archivePath) == 0 && archiveExists) {
    archiveExists = false;
    return 0;
  }
  return __real_remove(path);
}

extern "C" FILE* __wrap_fdopen(int fd, const char* mode) {
  FILE* stream = __real_fdopen(fd, mode);
  if (stream && inInput) openStreams->insert(stream);
  return stream;
}

extern "C" int __wrap_fclose(FILE* stream) {
  if (openStreams) openStreams->erase(stream);
  return __real_fclose(stream);
}

extern "C" void fuzzEndProcess(int code) {
  if (!inInput) _exit(code);
  longjmp(backToDriver, 1);
}

// In memory where the machine has a tmpfs there: on a disk file system the
// archive inputs would spend their time creating and removing files.
static char workFolder[64];

static bool makeWorkFolder(const char* parent) {
  snprintf(workFolder, sizeof(workFolder), "%s/p2fuzz-XXXXXX", parent);
  return mkdtemp(workFolder) != NULL;
}

static void removeWorkFolder() {
  std::string command = std::string("rm -rf '") + workFolder + "'";
  if (system(command.c_str()) != 0) fprintf(stderr, "could not remove %s\n", workFolder);
}

DRIVER_ONLY static ssize_t discard(void*, const char*, size_t size) { return (ssize_t)size; }

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  openStreams = new std::set<FILE*>();
  // The code under test logs every step, flushing each line; only
  // libFuzzer's lines matter, so standard output is a stream that drops
  // what it is given without a system call.
  cookie_io_functions_t io = {NULL, discard, NULL, NULL};
  FILE* sink = fopencookie(NULL, "w", io);
  if (!sink) return 1;
  stdout = sink;
  if (!makeWorkFolder("/dev/shm") && !makeWorkFolder("/tmp")) abort();
  fuzzSetWorkFolder(workFolder);
  snprintf(archivePath, sizeof(archivePath), "%s/input.p2", workFolder);
  atexit(removeWorkFolder);
  return 0;
}

static void runOne(const uint8_t* data, size_t size) {
#if defined(FUZZ_FIELDS)
  fuzzFieldReaders(data, size);
#elif defined(FUZZ_MARKERS)
  fuzzMarkerScan(data, size);
#elif defined(FUZZ_ARCHIVE)
  fuzzExtractArchive(data, size, false);
#elif defined(FUZZ_ARCHIVE_KEY)
  fuzzExtractArchive(data, size, true);
#else
#error no fuzz target chosen
#endif
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  inInput = true;
  if (setjmp(backToDriver) == 0) {
    runOne(data, size);
#if defined(FUZZ_ARCHIVE) || defined(FUZZ_ARCHIVE_KEY)
    // An extraction that returns has removed its archive file.
    if (archiveExists) abort();
#endif
  } else {
    fuzzCleanUpAfterExit();
  }
  archiveExists = false;
  inInput = false;
  for (FILE* stream : *openStreams) __real_fclose(stream);
  openStreams->clear();
  return 0;
}
