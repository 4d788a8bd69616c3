/*
 * Checks how NUL-terminated fields are read from a stream, as text, as numbers and as flags. The
 * tests build a stream from bytes in memory, read fields one after another, and compare the
 * values, the warnings on standard output and the stream position. The position matters as much as
 * the value, because a field that fills its limit leaves its remainder or its terminator to the
 * next read.
 */
#include "formats/streamutils.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "tests/support/testfiles.h"

namespace {

// Copies the field into a string and frees the block, which belongs to the caller of readString.
std::string readText(FILE* f, int size) {
  char* text = readString(f, "Label", size);
  std::string result(text);
  free(text);
  return result;
}

// One input stream with the reads made from it. All reads of a case use the same size, and the
// output field holds the warnings of all of them joined together.
struct ReadCase {
  const char* name;
  std::string input;
  int size;
  std::vector<std::string> texts;  // successive reads
  std::string output;              // standard output of all reads
  long rest;                       // bytes left in the stream afterwards
};

// The test library finds this by argument type when it reports a failing case. Without it the
// report would fall back to a dump of the struct's bytes.
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

class ReadStringTest : public testing::TestWithParam<ReadCase> {};

TEST_P(ReadStringTest, ReadsFieldsAndLeavesTheStreamBehindThem) {
  const ReadCase& c = GetParam();
  FILE* f = streamOf(c.input);
  // The capture spans all reads, so a warning from any one of them has to appear in the expected
  // output.
  testing::internal::CaptureStdout();
  for (const std::string& expected : c.texts) EXPECT_EQ(readText(f, c.size), expected);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), c.output);
  // The unread remainder is the distance from here to the end of the stream, so the position must
  // be taken before seeking.
  long at = ftell(f);
  fseek(f, 0, SEEK_END);
  EXPECT_EQ(ftell(f) - at, c.rest);
  fclose(f);
}

const std::string kLong1023(1023, 'x');

// A read takes at most size - 1 bytes and warns once it has taken that many, even if the
// terminator comes next. With size 4, "ab" is clean, while "abc" warns and leaves its NUL, which
// the next read returns as an empty field. "abcde" is split into "abc" and "de". The inputs are
// built with explicit lengths because their embedded NULs would otherwise cut them short.
INSTANTIATE_TEST_SUITE_P(
    Fields, ReadStringTest,
    testing::Values(
        ReadCase{"TwoFields", std::string("abc\0def\0", 8), 1024, {"abc", "def"}, "", 0},
        ReadCase{"LoneTerminatorIsEmpty", std::string("\0x", 2), 1024, {""}, "", 1},
        ReadCase{"EndOfFileIsEmpty", "", 1024, {"", ""}, "", 0},
        ReadCase{"EndOfFileEndsAField", "abc", 1024, {"abc", ""}, "", 0},
        ReadCase{"SizeMinusTwoIsClean", std::string("ab\0cd\0", 6), 4, {"ab", "cd"}, "", 0},
        ReadCase{"SizeMinusOneLeavesTerminator",
                 std::string("abc\0de\0", 7),
                 4,
                 {"abc", "", "de"},
                 "***WARNING - STRING TOO LONG FOR ALLOC 3>4! (READSTRING) [abc]\n",
                 0},
        ReadCase{"LongerFieldContinuesInNextRead",
                 std::string("abcde\0", 6),
                 4,
                 {"abc", "de"},
                 "***WARNING - STRING TOO LONG FOR ALLOC 3>4! (READSTRING) [abc]\n",
                 0},
        ReadCase{"SizeTwoReadsOneByteWithWarning",
                 std::string("a\0", 2),
                 2,
                 {"a", ""},
                 "***WARNING - STRING TOO LONG FOR ALLOC 1>2! (READSTRING) [a]\n",
                 0},
        ReadCase{"SizeTwoReadsEmptyFieldCleanly", std::string("\0b", 2), 2, {""}, "", 1},
        // Smaller sizes leave no room for a byte and its terminator.
        ReadCase{"SizeOneCountsAsTwo",
                 std::string("a\0", 2),
                 1,
                 {"a", ""},
                 "***WARNING - STRING TOO LONG FOR ALLOC 1>2! (READSTRING) [a]\n",
                 0},
        ReadCase{"SizeZeroCountsAsTwo",
                 std::string("\0b\0", 3),
                 0,
                 {"", "b"},
                 "***WARNING - STRING TOO LONG FOR ALLOC 1>2! (READSTRING) [b]\n",
                 1},
        ReadCase{"HighBytesAreData", std::string("\xff\x01\x80\0", 4), 1024, {"\xff\x01\x80"}, "", 0},
        ReadCase{"DefaultSizeLimit",
                 kLong1023 + std::string("\0", 1),
                 1024,
                 {std::string(1023, 'x'), ""},
                 "***WARNING - STRING TOO LONG FOR ALLOC 1023>1024! (READSTRING) [" + kLong1023 + "]\n",
                 0}),
    [](const testing::TestParamInfo<ReadCase>& info) { return info.param.name; });

// The two letters take indexes 0 and 1, so indexes 2 to 63 must all be zero, not just the
// terminator.
TEST(ReadString, BlockIsZeroFilledToItsFullSize) {
  FILE* f = streamOf(std::string("ab\0", 3));
  char* text = readString(f, "Label", 64);
  for (int i = 2; i < 64; i++) ASSERT_EQ(text[i], 0) << i;
  free(text);
  fclose(f);
}

TEST(ReadString, DefaultSizeIs1024) {
  // 1022 bytes is the longest field that the limit of 1024 reads without a warning. The second
  // read then starts right behind its terminator.
  std::string field(1022, 'y');
  FILE* f = streamOf(field + std::string("\0z\0", 3));
  testing::internal::CaptureStdout();
  char* first = readString(f, "Label");
  char* second = readString(f, "Label");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(std::string(first), field);
  EXPECT_STREQ(second, "z");
  free(first);
  free(second);
  fclose(f);
}

// The text of a field with the results expected from readInt and readBoolean. Only a value of
// exactly 1 counts as true, so "2" and "true" are both false.
struct IntCase {
  std::string text;
  long value;
  bool boolean;
};

TEST(ReadInt, ConvertsLikeAtol) {
  const IntCase cases[] = {
      {"  42x", 42, false}, {"-7", -7, false},  {"abc", 0, false}, {"", 0, false},  {"1", 1, true},
      {"01", 1, true},      {"+1", 1, true},    {"1abc", 1, true}, {"2", 2, false}, {"true", 0, false},
      {"yes", 0, false},    {"0", 0, false},
  };
  for (const IntCase& c : cases) {
    // The text is written twice because each of the two calls consumes one field. The end of file
    // afterwards shows that both terminators were taken.
    FILE* f = streamOf(c.text + std::string("\0", 1) + c.text + std::string("\0", 1));
    EXPECT_EQ(readInt(f, "Number"), c.value) << c.text;
    EXPECT_EQ(readBoolean(f, "Flag"), c.boolean) << c.text;
    EXPECT_EQ(fgetc(f), EOF) << c.text;
    fclose(f);
  }
}

TEST(ReadInt, SaturatesAtTheWidthOfLong) {
  // The explicit length of 25 covers both fields: 11 digits and a NUL, then a sign, 11 digits and
  // a NUL.
  FILE* f = streamOf(std::string("99999999999\0-99999999999\0", 25));
  long big = readInt(f, "Number");
  long small = readInt(f, "Number");
  // The width of long depends on the platform: with 8 bytes both numbers fit, with 4 they are
  // clamped to the ends of the range.
  if (sizeof(long) == 8) {
    EXPECT_EQ(big, 99999999999L);
    EXPECT_EQ(small, -99999999999L);
  } else {
    EXPECT_EQ(big, 2147483647L);
    // Written as a subtraction because 2147483648 itself does not fit a 32-bit long.
    EXPECT_EQ(small, -2147483647L - 1);
  }
  fclose(f);
}

TEST(ReadInt, ThirtyEightDigitsAreCleanThirtyNineAreNot) {
  // readInt reads with a limit of 40, so 38 digits are the longest clean number. The first text is
  // 37 zeros and a 5, which gives 5.
  std::string digits38(38, '0'), digits39(39, '0');
  digits38.back() = '5';
  FILE* f = streamOf(digits38 + std::string("\0", 1) + digits39 + std::string("\0", 1) + std::string("7\0", 2));
  testing::internal::CaptureStdout();
  EXPECT_EQ(readInt(f, "Number"), 5);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  testing::internal::CaptureStdout();
  EXPECT_EQ(readInt(f, "Number"), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "***WARNING - STRING TOO LONG FOR ALLOC 39>40! (READSTRING) [" + digits39 + "]\n");
  EXPECT_EQ(readInt(f, "Number"), 0);  // the terminator left behind
  EXPECT_EQ(readInt(f, "Number"), 7);
  fclose(f);
}

}  // namespace
