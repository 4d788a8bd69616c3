// Replays the kept fuzz inputs (tests/formats/fuzz-corpus/<target>/) in the
// normal builds: each runs in a child process, which must end by a normal
// exit with one of the wrapper's codes (0, 1, 101), never by a signal or a
// sanitizer report.
#include <dirent.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz/fuzz_inputs.h"
#include "tests/support/testfiles.h"

// Sanitizer reports end the child with 86, apart from the wrapper's codes.
extern "C" const char* __asan_default_options() { return "exitcode=86"; }
extern "C" const char* __ubsan_default_options() { return "exitcode=86:print_stacktrace=1"; }

namespace {

std::string corpusDir(const std::string& target) {
  const char* dir = getenv("WRAPPER_SOURCE_DIR");
  return std::string(dir ? dir : WRAPPER_SOURCE_FALLBACK) + "/tests/formats/fuzz-corpus/" + target;
}

// A folder that cannot be opened gives an empty list, which replay reports as a failure, so a lost
// corpus does not pass as a success.
std::vector<std::string> inputsOf(const std::string& target) {
  std::vector<std::string> files;
  DIR* dir = opendir(corpusDir(target).c_str());
  if (!dir) return files;
  while (struct dirent* e = readdir(dir))
    if (e->d_name[0] != '.') files.push_back(corpusDir(target) + "/" + e->d_name);
  closedir(dir);
  return files;
}

// The inputs share one work folder but run one after another, each child being waited for before
// the next fork. Every child starts with the parent's untouched statics, so fuzzExtractArchive
// clears what the previous input left there.
void replay(const std::string& target, void (*run)(const uint8_t*, size_t, int), int mode) {
  std::vector<std::string> inputs = inputsOf(target);
  ASSERT_FALSE(inputs.empty()) << corpusDir(target);
  char work[] = "/tmp/p2fuzz-replay-XXXXXX";
  ASSERT_TRUE(mkdtemp(work));
  fuzzSetWorkFolder(work);
  for (const std::string& input : inputs) {
    std::string data = readFile(input);
    // Text still buffered at the fork would be copied into the child and printed twice.
    fflush(stdout);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // Code 3 is not among the accepted codes, so a failed redirect fails the test.
      if (!freopen("/dev/null", "w", stdout)) _exit(3);
      run((const uint8_t*)data.data(), data.size(), mode);
      // Unlike _exit, this runs the atexit handlers and flushes the streams.
      exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // A failed check in fuzz_inputs.cpp calls abort(), which shows up here as a signal.
    ASSERT_TRUE(WIFEXITED(status)) << input << " ended by signal " << WTERMSIG(status);
    int code = WEXITSTATUS(status);
    // An unexpected code, such as 86 from checkNoExitDuringScan, is recorded and the remaining
    // inputs still run.
    EXPECT_TRUE(code == 0 || code == 1 || code == 101) << input << " exit code " << code;
  }
  EXPECT_EQ(system((std::string("rm -rf '") + work + "'").c_str()), 0);
}

// The mode is unused here; the common signature lets replay take each runner as a function
// pointer.
void runFields(const uint8_t* data, size_t size, int) { fuzzFieldReaders(data, size); }
void runMarkers(const uint8_t* data, size_t size, int) { fuzzMarkerScan(data, size); }
void runArchive(const uint8_t* data, size_t size, int withKey) { fuzzExtractArchive(data, size, withKey != 0); }

TEST(FuzzRegression, FieldReaders) { replay("fields", runFields, 0); }
TEST(FuzzRegression, MarkerScan) { replay("markers", runMarkers, 0); }
TEST(FuzzRegression, ArchiveWithoutKey) { replay("archive", runArchive, 0); }
TEST(FuzzRegression, ArchiveWithKey) { replay("archive_key", runArchive, 1); }

}  // namespace
