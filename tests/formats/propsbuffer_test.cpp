/*
 * Checks the byte layout that the props functions build in a fixed-size block: NUL-terminated
 * entries end to end, closed by one more NUL. The fixture hands every test a zeroed block, which
 * the append calls then fill. The helpers copy out as many bytes as propsLen reports, so a wrong
 * length shows up as wrong content too.
 */
#include "formats/propsbuffer.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

namespace {

class PropsBufferTest : public testing::Test {
 protected:
  // The zero fill matters: propsLen counts an all-zero block as empty, so a test can append
  // without any setup call.
  void SetUp() override { buffer = (char*)calloc(PROPS_BUFFER_SIZE, 1); }
  void TearDown() override { free(buffer); }
  std::string used() const { return std::string(buffer, (size_t)propsLen(buffer)); }
  // The used bytes and the closing pair.
  std::string content() const { return std::string(buffer, (size_t)propsLen(buffer) + 2); }
  char* buffer;
};

// The bytes of a literal, embedded NULs included.
template <size_t N>
std::string bytes(const char (&data)[N]) { return std::string(data, N - 1); }

TEST_F(PropsBufferTest, EmptyBlockHasNoEntries) { EXPECT_EQ(propsLen(buffer), 0); }

TEST_F(PropsBufferTest, AppendWritesEntriesEndToEnd) {
  appendProp(buffer, "ab");
  EXPECT_EQ(content(), bytes("ab\0\0"));
  // The length leaves out both closing NULs: 2 for "ab", then 5 for "ab", its NUL and "cd".
  EXPECT_EQ(propsLen(buffer), 2);
  appendProp(buffer, "cd");
  EXPECT_EQ(content(), bytes("ab\0cd\0\0"));
  EXPECT_EQ(propsLen(buffer), 5);
}

TEST_F(PropsBufferTest, EmptyTextsBecomeTheByte04) {
  appendProp(buffer, "");
  EXPECT_EQ(content(), bytes("\x04\0\0"));
  appendProp(buffer, NULL);
  EXPECT_EQ(content(), bytes("\x04\0\x04\0\0"));
}

TEST_F(PropsBufferTest, ExtendLengthensTheLastEntry) {
  appendProp(buffer, "ab");
  appendProp(buffer, "cd");
  extendProp(buffer, "ef");
  EXPECT_EQ(content(), bytes("ab\0cdef\0\0"));
  // An empty extension adds nothing, whereas an empty append writes the byte 04.
  extendProp(buffer, "");
  EXPECT_EQ(content(), bytes("ab\0cdef\0\0"));
}

TEST_F(PropsBufferTest, PropertiesAreKeyAndValueEntries) {
  addStaticProperty(buffer, "app_name", "");
  addDynamicProperty(buffer, "update_url", "http://example.invalid/u/");
  EXPECT_EQ(used(), bytes("skstat_app_name\0\x04\0skdyna_update_url\0http://example.invalid/u/"));
}

TEST_F(PropsBufferTest, UsedBytesHoldNoFinalTerminator) {
  addStaticProperty(buffer, "app_name", "A");
  addStaticProperty(buffer, "install_type", "perm_user");
  EXPECT_EQ(used(), bytes("skstat_app_name\0A\0skstat_install_type\0perm_user"));
}

TEST_F(PropsBufferTest, DuplicatesStayInOrder) {
  addDynamicProperty(buffer, "k", "1");
  addDynamicProperty(buffer, "k", "2");
  // The literal is split because \01 and \02 would each be read as one octal escape instead of a
  // NUL and a digit.
  EXPECT_EQ(used(), bytes("skdyna_k\0" "1\0skdyna_k\0" "2"));
}

TEST_F(PropsBufferTest, OneValueCanFillTheBlock) {
  // The longest "Param Value" with its key and the closing pair.
  std::string value(PROPS_BUFFER_SIZE - 20, 'v');
  // The key takes 10 bytes and its NUL 1, so the used length is the block size minus 9, and minus
  // 7 with the closing pair.
  addDynamicProperty(buffer, "big", value.c_str());
  EXPECT_EQ(propsLen(buffer), (int)(strlen("skdyna_big") + 1 + value.size()));
}

}  // namespace
