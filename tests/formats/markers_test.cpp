#include "formats/markers.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

#include "tests/formats/marker_reference.h"
#include "tests/support/testfiles.h"

namespace {

// The markers as hex text, in pieces, so that no image holds them whole.
const char* const kParamsHex[] = {"59bdc952aa35adbb10efde672c47e0b5", "d4821f8152a102442aebaa7b793b9345",
                                  "aed2097a3e2f2efaff1df09b197c15b8", "1e6dc610417e5ced51b1191c3ce294d8"};
const char* const kTailHex[] = {"1d432a505b7a1f642347212417323c50", "216c0466295c297b0b5b19332f4f0f4d",
                                "2758182415394e792b7615593d574900", "112905652b1070665e2d406075433008",
                                "614a747e401b533b5646371e4b2c7259", "30443a3c2f44782b2665717139732523",
                                "101451243170104a0d05572a060a5321", "4d2c130036291a74472d1a552c2f4263"};

template <size_t N>
std::string fromHex(const char* const (&pieces)[N]) {
  std::string out;
  for (const char* piece : pieces)
    for (const char* p = piece; *p; p += 2) out.push_back((char)strtol(std::string(p, 2).c_str(), NULL, 16));
  return out;
}

std::string paramsMarker() {
  char buffer[PARAMS_MARKER_LENGTH];
  initParamsMarker(buffer);
  return std::string(buffer, PARAMS_MARKER_LENGTH);
}

std::string tailMarker() {
  char* marker = allocAndInitMarker();
  std::string result(marker, TAIL_MARKER_LENGTH);
  free(marker);
  return result;
}

TEST(Markers, AssembledBytesAreTheMarkers) {
  EXPECT_EQ(paramsMarker(), fromHex(kParamsHex));
  EXPECT_EQ(tailMarker(), fromHex(kTailHex));
  EXPECT_EQ(tailMarker()[47], '\0');
  EXPECT_EQ(tailMarker()[115], '\0');
}

struct ScanCase {
  const char* name;
  bool tail;           // Tail marker, else Params marker
  std::string before;  // bytes in front of the occurrence that is found
  std::string after;   // bytes behind it
};

void PrintTo(const ScanCase& c, std::ostream* os) { *os << c.name; }

class ScanFinds : public testing::TestWithParam<ScanCase> {};

TEST_P(ScanFinds, StopsRightBehindTheMarker) {
  const ScanCase& c = GetParam();
  std::string marker = c.tail ? tailMarker() : paramsMarker();
  std::string data = c.before + marker + c.after;
  FILE* f = streamOf(data);
  long read = scanToMarker(f, marker.data(), (int)marker.size(), c.tail ? "Tail" : "Params");
  EXPECT_EQ(read, (long)(c.before.size() + marker.size()));
  EXPECT_EQ(ftell(f), read);
  if (!c.after.empty()) {
    EXPECT_EQ(fgetc(f), (unsigned char)c.after[0]);
  }
  fclose(f);
}

std::string partial(bool tail, size_t n) { return (tail ? tailMarker() : paramsMarker()).substr(0, n); }

INSTANTIATE_TEST_SUITE_P(
    Cases, ScanFinds,
    testing::Values(ScanCase{"ParamsAtStart", false, "", "rest"},
                    ScanCase{"ParamsBehindOtherBytes", false, std::string("\x7f" "ELF\0\0xyz", 8), "\x01"},
                    ScanCase{"TailBehindOtherBytes", true, "abcdef", std::string("\0", 1)},
                    ScanCase{"PartialMatchBrokenByOtherByte", false, partial(false, 30) + "q", ""},
                    ScanCase{"PartialTailMatchBrokenByOtherByte", true, partial(true, 100) + "q", ""},
                    // The 0x59 / 0x1d in front hides the first occurrence;
                    // the scan runs on to the second one.
                    ScanCase{"ParamsAfterPrefixIsPassedOver", false, "\x59" + partial(false, 64) + "z", ""},
                    ScanCase{"TailAfterPrefixIsPassedOver", true, "\x1d" + partial(true, 128) + "z", ""},
                    ScanCase{"FirstOfTwoTailsWins", true, "", partial(true, 128)}),
    [](const testing::TestParamInfo<ScanCase>& info) { return info.param.name; });

TEST(ScanToMarker, ZeroLengthReadsNothing) {
  FILE* f = streamOf("abc");
  EXPECT_EQ(scanToMarker(f, "x", 0, "Empty"), 0);
  EXPECT_EQ(ftell(f), 0);
  fclose(f);
}

struct MissCase {
  const char* name;
  bool tail;
  std::string data;
};

void PrintTo(const MissCase& c, std::ostream* os) { *os << c.name; }

class ScanMisses : public testing::TestWithParam<MissCase> {};

TEST_P(ScanMisses, LogsAndExitsWithOne) {
  const MissCase& c = GetParam();
  std::string marker = c.tail ? tailMarker() : paramsMarker();
  const char* name = c.tail ? "Tail" : "Params";
  FILE* f = streamOf(c.data);
  EXPECT_EXIT(
      {
        dup2(2, 1);  // the message goes to standard output
        scanToMarker(f, marker.data(), (int)marker.size(), name);
      },
      testing::ExitedWithCode(1), std::string("Could not find marker: ") + name + "\n");
  fclose(f);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ScanMisses,
    testing::Values(MissCase{"EmptyFile", false, ""}, MissCase{"NoMarker", true, std::string(5000, 'a')},
                    MissCase{"ParamsRightBehind0x59", false, "abc\x59" + partial(false, 64) + "tail"},
                    MissCase{"TailRightBehind0x1d", true, "abc\x1d" + partial(true, 128)},
                    MissCase{"EndsInsideMarker", true, "abc" + partial(true, 127)},
                    MissCase{"OtherMarkerOnly", false, partial(true, 128)}),
    [](const testing::TestParamInfo<MissCase>& info) { return info.param.name; });

// ---- the block-reading scan against the byte-by-byte reference ---------

// Exit code of a scan that ends the process (run in a child); 0 when the
// scan returned instead.
int exitCodeOfScan(const std::string& data, const std::string& marker, int readSize) {
  fflush(stdout);
  pid_t child = fork();
  if (child == 0) {
    if (!freopen("/dev/null", "w", stdout)) _exit(3);
    FILE* f = streamOf(data);
    scanToMarkerInReads(f, marker.data(), (int)marker.size(), "Ref", readSize);
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Runs the reference and the scan (with blocks of readSize bytes, or whole
// blocks for 0) over the same bytes: same result, position and next byte,
// or both find nothing and the scan ends the process with code 1.
void expectSameAsReference(const std::string& data, const std::string& marker, int readSize,
                           const std::string& label) {
  SCOPED_TRACE(label + ", " + std::to_string(data.size()) + " bytes, reads of " + std::to_string(readSize));
  FILE* ref = streamOf(data);
  long expected = referenceScanToMarker(ref, marker.data(), (int)marker.size());
  long expectedPos = ftell(ref);
  int expectedNext = fgetc(ref);
  fclose(ref);
  if (expected < 0) {
#if defined(__SANITIZE_ADDRESS__)
    // A fork of a sanitizer process costs tens of milliseconds: that build
    // checks the ending scan with single bytes and whole blocks only, the
    // plain builds with every read size.
    if (readSize != 1 && readSize != 0) return;
#endif
    EXPECT_EQ(exitCodeOfScan(data, marker, readSize), 1);
    return;
  }
  FILE* f = streamOf(data);
  long read = readSize == 0 ? scanToMarker(f, marker.data(), (int)marker.size(), "Ref")
                            : scanToMarkerInReads(f, marker.data(), (int)marker.size(), "Ref", readSize);
  EXPECT_EQ(read, expected);
  EXPECT_EQ(ftell(f), expectedPos);
  EXPECT_FALSE(feof(f));
  EXPECT_EQ(fgetc(f), expectedNext);
  fclose(f);
}

struct NamedMarker {
  const char* name;
  std::string bytes;
};

// The two real markers and short ones whose first byte comes back inside
// them, where a search that restarts at the breaking byte would differ.
std::vector<NamedMarker> markersUnderTest() {
  return {{"Params", paramsMarker()}, {"Tail", tailMarker()}, {"aab", "aab"},
          {"abab", "abab"},           {"a", "a"},             {"zero", std::string("\0x\0", 3)}};
}

const int kReadSizes[] = {1, 2, 3, 7, 63, 64, 65, 127, 128, 129, 4096, 0};

TEST(ScanAgainstReference, TableOfSplitsAndPartialMatches) {
  for (const NamedMarker& m : markersUnderTest()) {
    const std::string& mk = m.bytes;
    size_t L = mk.size();
    std::vector<std::pair<std::string, std::string>> cases;
    // The marker behind 0 to 2L+3 filler bytes: with the small reads every
    // split of the marker across two reads comes up.
    for (size_t n = 0; n <= 2 * L + 3; n++) cases.push_back({"filler " + std::to_string(n), std::string(n, 'y') + mk + "rest"});
    for (size_t k = 1; k < L; k++) {
      std::string part = mk.substr(0, k);
      cases.push_back({"partial " + std::to_string(k) + " then marker", "xy" + part + mk + "z"});
      cases.push_back({"partial " + std::to_string(k) + ", other byte, marker", part + "q" + mk});
      cases.push_back({"ends inside after " + std::to_string(k), "abc" + part});
      cases.push_back({"partial " + std::to_string(k) + " twice", part + part + mk + part});
    }
    cases.push_back({"first byte in front", mk.substr(0, 1) + mk});
    cases.push_back({"first byte in front, then again", mk.substr(0, 1) + mk + "." + mk + "!"});
    cases.push_back({"two markers", mk + mk});
    cases.push_back({"empty", ""});
    cases.push_back({"no marker", std::string(300, 'q')});
    for (const auto& c : cases)
      for (int readSize : kReadSizes) expectSameAsReference(c.second, mk, readSize, std::string(m.name) + ": " + c.first);
  }
}

TEST(ScanAgainstReference, MarkerAcrossTheBoundaryOfWholeBlocks) {
  for (const NamedMarker& m : markersUnderTest()) {
    const std::string& mk = m.bytes;
    long L = (long)mk.size();
    for (long j : {0L, 1L, 2L, L / 2, L - 1, L, L + 1}) {
      std::string filler((size_t)(SCAN_READ_SIZE - j), 'y');
      expectSameAsReference(filler + mk + "after", mk, 0, std::string(m.name) + " split at " + std::to_string(j));
      expectSameAsReference(filler + mk.substr(0, (size_t)(L > 1 ? L - 1 : 1)) + "q" + mk, mk, 0,
                            std::string(m.name) + " partial split at " + std::to_string(j));
      expectSameAsReference(filler + mk.substr(0, (size_t)(L - 1)), mk, 0,
                            std::string(m.name) + " ends inside, split at " + std::to_string(j));
    }
  }
}

// Random mixtures of marker pieces, first bytes and other bytes.
TEST(ScanAgainstReference, RandomPiecesOfMarkers) {
  std::mt19937 random(14);
  for (const NamedMarker& m : markersUnderTest()) {
    const std::string& mk = m.bytes;
    for (int i = 0; i < 300; i++) {
      std::string data;
      int pieces = (int)(random() % 8);
      for (int p = 0; p < pieces; p++) {
        switch (random() % 4) {
          case 0: data += mk.substr(0, 1 + random() % mk.size()); break;
          case 1: data += mk.substr(0, 1); break;
          case 2: data += (char)(random() % 4 == 0 ? 0 : 'a' + random() % 3); break;
          default: if (random() % 3 == 0) data += mk; break;
        }
      }
      int readSize = kReadSizes[random() % (sizeof(kReadSizes) / sizeof(kReadSizes[0]))];
      expectSameAsReference(data, mk, readSize, std::string(m.name) + " random " + std::to_string(i));
    }
  }
}

// A stream without a position (a pipe) is read one byte at a time, so the
// bytes behind the marker stay in it.
TEST(ScanToMarker, PipeIsLeftRightBehindTheMarker) {
  std::string marker = tailMarker();
  std::string data = "abc" + marker.substr(0, 9) + "." + marker + "next";
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  ASSERT_EQ(write(fds[1], data.data(), data.size()), (ssize_t)data.size());
  close(fds[1]);
  FILE* f = fdopen(fds[0], "rb");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(scanToMarker(f, marker.data(), (int)marker.size(), "Tail"), (long)(data.size() - 4));
  char rest[5] = {0};
  EXPECT_EQ(fread(rest, 1, 4, f), 4u);
  EXPECT_STREQ(rest, "next");
  fclose(f);
}

// A caller that has read part of the file first: the count starts at the
// stream's position, and the fields behind the marker follow.
TEST(ScanToMarker, StartsAtTheCurrentPosition) {
  std::string marker = paramsMarker();
  FILE* f = streamOf("head" + marker + "A" + std::string("\0", 1) + "B");
  ASSERT_EQ(fseek(f, 2, SEEK_SET), 0);
  EXPECT_EQ(scanToMarker(f, marker.data(), (int)marker.size(), "Params"), (long)(2 + marker.size()));
  EXPECT_EQ(ftell(f), (long)(4 + marker.size()));
  EXPECT_EQ(fgetc(f), 'A');
  EXPECT_EQ(fgetc(f), 0);
  EXPECT_EQ(fgetc(f), 'B');
  EXPECT_EQ(fgetc(f), EOF);
  fclose(f);
}

}  // namespace
