// libFuzzer driver for one of the inputs of fuzz_inputs.h, chosen at build
// time (FUZZ_FIELDS, FUZZ_MARKERS, FUZZ_ARCHIVE, FUZZ_ARCHIVE_KEY).
//
// The code under test ends the process on some inputs. The fuzz build of
// the formats sources (WRAPPER_FUZZ) calls fuzzEndProcess instead, which
// jumps back here; the streams the input opened with fopen are tracked
// (the link wraps fopen, fdopen and fclose) and closed afterwards.
#include <setjmp.h>
#include <stdio.h>
#include <stdlib.h>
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

extern "C" FILE* __wrap_fopen(const char* path, const char* mode) {
  FILE* stream = __real_fopen(path, mode);
  if (stream && inInput) openStreams->insert(stream);
  return stream;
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

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  openStreams = new std::set<FILE*>();
  // The code under test logs every step; only libFuzzer's lines matter.
  if (!freopen("/dev/null", "w", stdout)) return 1;
  if (!makeWorkFolder("/dev/shm") && !makeWorkFolder("/tmp")) abort();
  fuzzSetWorkFolder(workFolder);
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
  } else {
    fuzzCleanUpAfterExit();
  }
  inInput = false;
  for (FILE* stream : *openStreams) __real_fclose(stream);
  openStreams->clear();
  return 0;
}
