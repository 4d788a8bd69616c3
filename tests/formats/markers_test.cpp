#include "formats/markers.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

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

}  // namespace
