// Extraction of p2 archives. The archives are written by tools/p2writer.py
// (signatures by tools/p2sign.py), so the reader is checked against an
// independent writer.
#include "formats/archive.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "core/codecs.h"
#include "tests/support/capture.h"
#include "tests/support/testfiles.h"

#ifndef WRAPPER_LONG_BITS
#error WRAPPER_LONG_BITS must be defined
#endif

namespace {

// The environment variable wins over the path that was compiled in. The result is pasted between
// single quotes into shell commands and Python text, so it must not contain a single quote.
std::string sourceDir() {
  const char* dir = getenv("WRAPPER_SOURCE_DIR");
  return dir ? dir : WRAPPER_SOURCE_FALLBACK;
}

// lstat looks at the link itself, so a symbolic link that points nowhere counts as existing.
bool exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// stat follows links, so a link to a folder counts as a folder here, unlike in exists().
bool isDir(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Counts hidden names too, but not "." and "..". The result is -1 when the command cannot be
// started or prints no number. For a folder that is missing wc still prints 0, so a count of 0
// alone does not prove that the folder is there.
int entryCount(const std::string& folder) {
  int n = -1;
  FILE* p = popen(("ls -A '" + folder + "' | wc -l").c_str(), "r");
  if (p && fscanf(p, "%d", &n) != 1) n = -1;
  if (p) pclose(p);
  return n;
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Each test gets a folder root with an empty folder target in it. Python writes archives into root
// and the extraction goes into target, so a file that escapes from target by one level lands in
// root, where the tests can see it.
class ArchiveTest : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/p2archive-test-XXXXXX";
    ASSERT_TRUE(mkdtemp(pattern));
    root = pattern;
    target = root + "/target";
    ASSERT_EQ(mkdir(target.c_str(), 0755), 0);
  }
  void TearDown() override {
    // root is empty when mkdtemp failed, and then there is nothing to remove.
    if (!root.empty()) system(("rm -rf '" + root + "'").c_str());
  }

  // Runs a Python snippet with p2writer as w, p2sign as s, KEY (the test
  // key's PEM path, made on first use), lz(data) (lzma_alone e) and
  // write(name, data) (a file in the test folder) at hand.
  void python(const std::string& code) {
    // Each call overwrites the same make.py, which stays in the folder and is counted by tests
    // that count root. KEY and OTHER_KEY are just paths: a test that signs must call key() or
    // otherKey() first, as these put the PEM files there.
    std::string script = root + "/make.py";
    writeFile(script,
              "import os, subprocess, sys\n"
              "sys.path.insert(0, " + quote(sourceDir() + "/tools") + ")\n"
              "import p2writer as w, p2sign as s\n"
              "ROOT = " + quote(root) + "\n"
              "KEY = " + quote(keyPath()) + "\n"
              "OTHER_KEY = " + quote(root + "/other.pem") + "\n"
              "def write(name, data):\n"
              "    open(os.path.join(ROOT, name), 'wb').write(data)\n"
              "def lz(data):\n"
              "    open(ROOT + '/lz.in', 'wb').write(data)\n"
              "    subprocess.run(['lzma_alone', 'e', ROOT + '/lz.in', ROOT + '/lz.out'], check=True,\n"
              "                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)\n"
              "    return open(ROOT + '/lz.out', 'rb').read()\n" +
                  code + "\n");
    // A failed assertion here returns from this helper alone. The calling test goes on and may
    // then report a missing archive as well.
    ASSERT_EQ(system(("python3 '" + script + "'").c_str()), 0) << code;
  }

  // Writes the archive that the p2writer expression gives; returns its path.
  std::string archive(const std::string& expression, const std::string& name = "test.p2") {
    python("write(" + quote(name) + ", " + expression + ")");
    return root + "/" + name;
  }

  // Adds the quotes but escapes nothing, so the text must hold no single quote or backslash.
  static std::string quote(const std::string& text) { return "'" + text + "'"; }

  // A 2048-bit test key, made once per test process; its PEM lies in each
  // test's folder once the test asks for it.
  std::string keyPath() { return root + "/key.pem"; }
  Rsa_key* key() {
    // Making a key is left to the first test that needs one. Later tests share the parsed key, but
    // their folder is new and the PEM of the first went with its folder, so the text kept in
    // testKeyPem is written out again.
    if (testKey) {
      // Made by an earlier test of this process: its PEM into this folder.
      writeFile(keyPath(), testKeyPem);
      return testKey;
    }
    std::string hexPath = root + "/key.hex";
    // The second command reads the PEM that the first one writes, hence the &&. These checks are
    // EXPECT and not ASSERT because an ASSERT can stand only in a function that returns void.
    EXPECT_EQ(system(("python3 '" + sourceDir() + "/tools/p2sign.py' genkey 2048 '" + keyPath() +
                      "' >/dev/null && python3 '" + sourceDir() + "/tools/p2sign.py' pubhex '" + keyPath() +
                      "' > '" + hexPath + "'")
                         .c_str()),
              0);
    testKeyPem = readFile(keyPath());
    std::string hex = readFile(hexPath);
    // Two hex digits make one byte, so half the text length is enough, with two bytes to spare.
    // The length that counts is n, the number of bytes converted, and not the size of this buffer.
    std::string der(hex.size() / 2 + 2, '\0');
    int n = hexToBytes((unsigned char*)&der[0], (int)der.size(), hex.c_str());
    testKey = loadDEREncodedPublicKey((const unsigned char*)der.data(), n);
    EXPECT_TRUE(testKey);
    return testKey;
  }
  // Unlike key() this makes a fresh key on each call and loads nothing: the file is there for
  // Python to sign with, so that the signature does not belong to the key given to the extraction.
  void otherKey() {
    ASSERT_EQ(system(("python3 '" + sourceDir() + "/tools/p2sign.py' genkey 2048 '" + root +
                      "/other.pem' >/dev/null")
                         .c_str()),
              0);
  }

  // extractArchive with its standard output captured.
  std::string extract(const std::string& path, Rsa_key* withKey, const char* unpack200 = NULL) {
    // A refused archive also returns 0, so a test must tell success from refusal by the output and
    // the target folder. Failures that end the process cannot go through here and are tested with
    // EXPECT_EXIT.
    testing::internal::CaptureStdout();
    EXPECT_EQ(extractArchive(unpack200, path.c_str(), target.c_str(), withKey), 0);
    return testing::internal::GetCapturedStdout();
  }

  std::string standin() const { return sourceDir() + "/tools/unpack200-standin"; }

  // A copy of Debian's lzma_alone under the name the wrapper gives its tool.
  std::string lzmaTool() {
    // The file name follows the width of long in the build. The copy is made once per test folder,
    // and the shell's command -v finds the installed program.
    std::string tool = root + (WRAPPER_LONG_BITS == 32 ? "/lzma32" : "/lzma64");
    if (!exists(tool)) {
      EXPECT_EQ(system(("cp \"$(command -v lzma_alone)\" '" + tool + "'").c_str()), 0);
    }
    return tool;
  }

  std::string root, target;
  // Static, because gtest makes a new fixture object for each test and the key has to outlive it.
  // It is not freed, and callers must not free what key() returns.
  static Rsa_key* testKey;
  static std::string testKeyPem;
};

Rsa_key* ArchiveTest::testKey = NULL;
std::string ArchiveTest::testKeyPem;

// ---- plain extraction ---------------------------------------------------

TEST_F(ArchiveTest, FolderAndFileWithoutKey) {
  std::string path = archive("w.archive([w.folder_entry('a'), w.file_entry('a/b.txt', b'xyz')])");
  std::string out = extract(path, NULL);
  EXPECT_TRUE(isDir(target + "/a"));
  EXPECT_EQ(readFile(target + "/a/b.txt"), "xyz");
  EXPECT_EQ(modeOf(target + "/a/b.txt"), 0755);
  // The archive file is removed once it has been extracted, so a test that needs it again has to
  // write it anew.
  EXPECT_FALSE(exists(path));
  EXPECT_TRUE(contains(out, "[ExtractArchive] Extracting archive " + path + " into " + target + "\n"));
  EXPECT_TRUE(contains(out, "[ExtractArchiveFile] Extracting a/b.txt (::3)\n"));
  EXPECT_TRUE(contains(out, "\t[ExtractArchiveFile] Created folder " + target + "/a\n"));
  EXPECT_TRUE(contains(out, "[ExtractArchive] Done extracting archive.\n"));
  EXPECT_FALSE(contains(out, "Pre-Alloc"));
  EXPECT_FALSE(contains(out, "signature"));
}

struct EntryCase {
  const char* name;
  const char* entries;   // p2writer expressions
  const char* file;      // a file expected in the target
  const char* content;   // its content
  const char* folder;    // a folder expected in the target (or NULL)
};

// gtest finds this overload through the type's namespace and prints the row's name in its messages
// in place of the raw bytes of the struct.
void PrintTo(const EntryCase& c, std::ostream* os) { *os << c.name; }

// ArchiveTest already derives from testing::Test, so the parameter is added through
// WithParamInterface; TestWithParam would bring in a second testing::Test base.
class EntryTypes : public ArchiveTest, public testing::WithParamInterface<EntryCase> {};

TEST_P(EntryTypes, AreWrittenAsPlainFilesOrFolders) {
  const EntryCase& c = GetParam();
  std::string path = archive(std::string("w.archive([") + c.entries + ", w.file_entry('last', b'end')])");
  extract(path, NULL);
  // A row may leave file or folder null and skip that check. A row with both null checks just that
  // the entry behind it is still read correctly.
  if (c.file) {
    EXPECT_EQ(readFile(target + "/" + c.file), c.content);
  }
  if (c.folder) {
    EXPECT_TRUE(isDir(target + "/" + c.folder));
  }
  EXPECT_EQ(readFile(target + "/last"), "end");  // the entries behind are read in step
}

// Types 0, 7 and "abc" are all written as plain files. A length of -5 reads no data and leaves an
// empty file, and "/abs.txt" lands below the target. A folder with the name of the signature block
// is an ordinary folder, not a signature. The row names become parts of the test names, so they
// must be unique and hold no blanks or punctuation.
INSTANTIATE_TEST_SUITE_P(
    Cases, EntryTypes,
    testing::Values(
        EntryCase{"TypeZero", "w.entry(0, 'z', b'0')", "z", "0", NULL},
        EntryCase{"TypeWithoutDigitsIsPlain", "w.entry('abc', 't', b'txt')", "t", "txt", NULL},
        EntryCase{"OtherType", "w.entry(7, 's', b'seven')", "s", "seven", NULL},
        EntryCase{"ParentFoldersAreMade", "w.file_entry('x/y/z.txt', b'deep')", "x/y/z.txt", "deep", "x/y"},
        EntryCase{"LeadingSlashStaysInside", "w.file_entry('/abs.txt', b'in')", "abs.txt", "in", NULL},
        EntryCase{"EmptyFile", "w.file_entry('e', b'')", "e", "", NULL},
        EntryCase{"NegativeLengthIsEmpty", "w.entry(3, 'n', b'', length=-5)", "n", "", NULL},
        EntryCase{"SpecialBlockIsPlain", "w.special_entry('readme', b'hello')", "skArcSpBlock_readme", "hello",
                  NULL},
        EntryCase{"FolderNamedLikeSignatureBlock", "w.folder_entry(w.SIGNATURE_BLOCK_NAME)", NULL, NULL,
                  "skArcSpBlock_DigitalSignature1"},
        EntryCase{"DotsInNamesAreFine", "w.file_entry('a..b/...', b'dots')", "a..b/...", "dots", NULL},
        EntryCase{"BinaryData", "w.file_entry('bin', bytes(range(256)) * 3)", NULL, NULL, NULL},
        EntryCase{"InnerP2IsNotExtracted", "w.file_entry('inner.p2', w.archive([w.file_entry('q', b'q')]))",
                  NULL, NULL, NULL}),
    [](const testing::TestParamInfo<EntryCase>& info) { return info.param.name; });

TEST_F(ArchiveTest, LargeEntryIsCopiedExactly) {
  // Bytes without a period, so that a block written twice, dropped or out
  // of place shows; several copy blocks long and not a multiple of any.
  python(
      "import random\n"
      "data = random.Random(7).randbytes(700001)\n"
      "write('expected', data)\n"
      "write('test.p2', w.archive([w.file_entry('big', data), w.file_entry('after', b'a')]))");
  // The fixed seed gives the same data on every run. The entry "after" shows that exactly 700001
  // bytes were taken from the archive: one more or less would shift the start of its header.
  extract(root + "/test.p2", NULL);
  std::string big = readFile(target + "/big");
  ASSERT_EQ(big.size(), 700001u);
  EXPECT_TRUE(big == readFile(root + "/expected"));  // not printed: 700 kB
  EXPECT_EQ(readFile(target + "/after"), "a");
}

TEST_F(ArchiveTest, InnerArchiveOfAnArchiveFileIsWrittenAsItIs) {
  std::string path =
      archive("w.archive([w.file_entry('inner.p2', w.archive([w.file_entry('q', b'q')])), w.file_entry('x.l2', b'l')])");
  // extractArchive writes ".p2" and ".l2" entries as they are. Decompressing and unpacking them
  // belongs to the tail entries, which are handled one by one with an LZMA tool.
  extract(path, NULL);
  EXPECT_TRUE(exists(target + "/inner.p2"));
  EXPECT_TRUE(exists(target + "/x.l2"));
  EXPECT_FALSE(exists(target + "/q"));
}

// ---- ".." refusal ---------------------------------------------------------

TEST_F(ArchiveTest, PathsWithDotDotAreRefusedAndPassedOver) {
  // The data of a refused entry must still be skipped, or "ok.txt" would not be found. 'd/..'
  // would lead just to the target itself and is refused too: ".." as a whole path part counts,
  // whereas the names "a..b" and "..." pass in the table above.
  std::string path = archive(
      "w.archive([w.file_entry('../evil.txt', b'bad'), w.folder_entry('a/../../evil-dir'),"
      " w.file_entry('..', b'x'), w.pack200_entry('sub/../../p.jar', b'p'), w.file_entry('d/..', b'y'),"
      " w.file_entry('ok.txt', b'fine')])");
  std::string out = extract(path, NULL, standin().c_str());
  EXPECT_EQ(readFile(target + "/ok.txt"), "fine");
  // Only "ok.txt" is there, so the refusal comes before parent folders such as "a", "sub" or "d"
  // are made.
  EXPECT_EQ(entryCount(target), 1);
  EXPECT_EQ(entryCount(root), 1 + 1);  // the target and make.py; the archive is gone
  EXPECT_TRUE(contains(out, "[ExtractArchiveFile] Refusing ../evil.txt: the path leads out of the target folder\n"));
}

// ---- symbolic links below the target -----------------------------------------

// A link planted in the target (its folders are writable by other users)
// must redirect neither a write nor a mode change to what lies outside.
struct LinkCase {
  const char* name;
  // Folders above the link are created by the test, so that a link can also lie deeper, as in
  // "a/b".
  const char* link;      // the link's path in the target
  const char* pointsTo;  // relative to the test folder
  const char* entries;   // p2writer expressions (the last entry is added)
  const char* refused;   // the entry path of the refusal line
  bool tail;             // handled as tail entries with the LZMA tool
};

void PrintTo(const LinkCase& c, std::ostream* os) { *os << c.name; }

class LinkedPaths : public ArchiveTest, public testing::WithParamInterface<LinkCase> {};

TEST_P(LinkedPaths, AreRefusedAndPassedOver) {
  const LinkCase& c = GetParam();
  // The modes 0700 here and 0600 on the file differ from the 0755 that an extracted file gets, so
  // a mode change that followed the link would show even if the contents stayed the same.
  ASSERT_EQ(mkdir((root + "/outside").c_str(), 0700), 0);
  writeFile(root + "/outside/private", "secret");
  ASSERT_EQ(chmod((root + "/outside/private").c_str(), 0600), 0);
  std::string linkPath = target + "/" + c.link;
  ASSERT_EQ(system(("mkdir -p \"$(dirname '" + linkPath + "')\"").c_str()), 0);
  ASSERT_EQ(symlink((root + "/" + c.pointsTo).c_str(), linkPath.c_str()), 0);

  std::string out;
  // The LZMA tool is passed to the entry handler and not to extractArchive, so a row about
  // decompressed output has to feed the handler directly.
  if (c.tail) {
    std::string tool = lzmaTool();
    std::string path = archive(std::string(c.entries) + " + w.file_entry('last', b'end')", "tail.bin");
    FILE* stream = fopen(path.c_str(), "rb");
    testing::internal::CaptureStdout();
    // The handler takes one entry per call: first the refused one, which also returns 0, then
    // "last".
    for (int i = 0; i < 2; i++)
      EXPECT_EQ(extractArchiveFileIgnoreSignature(tool.c_str(), standin().c_str(), target.c_str(), stream, NULL), 0);
    out = testing::internal::GetCapturedStdout();
    fclose(stream);
  } else {
    std::string path = archive(std::string("w.archive([") + c.entries + ", w.file_entry('last', b'end')])");
    out = extract(path, NULL, standin().c_str());
  }

  EXPECT_EQ(readFile(root + "/outside/private"), "secret");
  EXPECT_EQ(modeOf(root + "/outside/private"), 0600);
  EXPECT_EQ(modeOf(root + "/outside"), 0700);
  // Just the file "private" may be there. This catches the rows whose link would let a new file or
  // folder appear outside, such as "outside/made".
  EXPECT_EQ(entryCount(root + "/outside"), 1);
  EXPECT_TRUE(contains(out, std::string("[ExtractArchiveFile] Refusing ") + c.refused +
                                ": the path leads through a symbolic link\n"))
      << out;
  EXPECT_EQ(readFile(target + "/last"), "end");  // the entries behind are read in step
}

// A pack200 entry writes two paths, the pack "x.jar.p2" and the result "x.jar", and each gets a
// link in a row of its own. Both refusals name the entry path "x.jar". In the LZMA row the link
// sits at the decompressed name "data.bin", while the message names the entry "data.bin.l2".
INSTANTIATE_TEST_SUITE_P(
    Cases, LinkedPaths,
    testing::Values(
        LinkCase{"FileAtALink", "f.txt", "outside/private", "w.file_entry('f.txt', b'bad')", "f.txt", false},
        LinkCase{"DanglingLink", "new.txt", "outside/made", "w.file_entry('new.txt', b'bad')", "new.txt", false},
        LinkCase{"FolderOnTheWay", "sub", "outside", "w.file_entry('sub/f.txt', b'bad')", "sub/f.txt", false},
        LinkCase{"DeeperFolderOnTheWay", "a/b", "outside", "w.file_entry('a/b/c/f.txt', b'bad')", "a/b/c/f.txt",
                 false},
        LinkCase{"FolderEntryBelowALink", "d", "outside", "w.folder_entry('d/e')", "d/e", false},
        LinkCase{"FolderEntryAtALink", "d", "outside", "w.folder_entry('d')", "d", false},
        LinkCase{"Pack200File", "x.jar.p2", "outside/private", "w.pack200_entry('x.jar', b'PK')", "x.jar", false},
        LinkCase{"Pack200Result", "x.jar", "outside/private", "w.pack200_entry('x.jar', b'PK')", "x.jar", false},
        LinkCase{"LzmaResult", "data.bin", "outside/private", "w.file_entry('data.bin.l2', lz(b'D' * 100))",
                 "data.bin.l2", true}),
    [](const testing::TestParamInfo<LinkCase>& info) { return info.param.name; });

// ---- pack200 ----------------------------------------------------------------

TEST_F(ArchiveTest, Pack200EntryIsUnpackedAndItsPackRemoved) {
  std::string path = archive("w.archive([w.pack200_entry('lib/x.jar', b'PK-jar-bytes')])");
  // The entry is first written as "x.jar.p2", then the tool is started with that path and the path
  // of the jar, and the pack is removed afterwards. The two argument lines in the output fix both
  // paths.
  std::string out = extract(path, NULL, standin().c_str());
  EXPECT_EQ(readFile(target + "/lib/x.jar"), "PK-jar-bytes");
  EXPECT_FALSE(exists(target + "/lib/x.jar.p2"));
  EXPECT_TRUE(contains(out, "[Spawner] Appended argument " + target + "/lib/x.jar.p2\n"));
  EXPECT_TRUE(contains(out, "[Spawner] Appended argument " + target + "/lib/x.jar\n"));
}

struct ExitCase {
  const char* name;
  const char* archive;    // p2writer expression
  const char* unpack200;  // "standin", a program, or NULL
  int code;
  const char* message;  // regular expression on the output
};

void PrintTo(const ExitCase& c, std::ostream* os) { *os << c.name; }

class ArchiveExits : public ArchiveTest, public testing::WithParamInterface<ExitCase> {};

TEST_P(ArchiveExits, EndTheProcessWithTheirCode) {
  const ExitCase& c = GetParam();
  std::string path = archive(c.archive);
  // "standin" is a placeholder that is replaced by the path from standin(), which is not known
  // when the table is built. The string must live until the extraction, because unpack200 points
  // into it.
  std::string unpack = c.unpack200 && std::string(c.unpack200) == "standin" ? standin() : (c.unpack200 ? c.unpack200 : "");
  const char* unpack200 = c.unpack200 ? unpack.c_str() : NULL;
  // The statement runs in a child process, so the exit does not end the test program. gtest
  // compares the message with the child's standard error, so standard output is sent there first.
  EXPECT_EXIT(
      {
        dup2(2, 1);
        extractArchive(unpack200, path.c_str(), target.c_str(), NULL);
      },
      testing::ExitedWithCode(c.code), c.message);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ArchiveExits,
    testing::Values(
        ExitCase{"UnpackLeavesNoOutput", "w.archive([w.pack200_entry('lib/x.jar', b'UNPACK200-STANDIN-FAIL')])",
                 "standin", 101, "\t\\[ExtractArchiveFile\\] ERROR: unpack200 \\(.*/target/lib/x.jar\\) does not exist!\n"},
        ExitCase{"NoUnpack200", "w.archive([w.pack200_entry('y.jar', b'data')])", NULL, 101,
                 "ERROR: unpack200 \\(.*/target/y.jar\\) does not exist!"},
        ExitCase{"UnpackProgramMissing", "w.archive([w.pack200_entry('y.jar', b'data')])", "/nonexistent/unpack200",
                 101, "ERROR: unpack200 \\(.*/target/y.jar\\) does not exist!"},
        ExitCase{"TruncatedData", "w.archive([w.entry(3, 'cut.txt', b'abc', length=10)], end=False)", NULL, 1,
                 "\t\\[ExtractArchiveFile\\] \\*+ Unable to read til end of archive file cut.txt \\(3 of 10\\)\n"},
        ExitCase{"TruncatedLaterEntry",
                 "w.archive([w.file_entry('ok', b'1'), w.entry(3, 'cut', b'', length=1)], end=False)", NULL, 1,
                 "Unable to read til end of archive file cut \\(0 of 1\\)"},
        ExitCase{"OutputCannotBeOpened", "w.archive([w.file_entry('f', b'file'), w.file_entry('f/g.txt', b'x')])",
                 NULL, 1,
                 "\t\\[ExtractArchiveFile\\] \\*+ Unable to extract archive file f/g.txt \\(1\\), unable to open file "
                 "for writing: Not a directory\n"},
        ExitCase{"EmptyPathCannotBeOpened", "w.archive([w.file_entry('', b'x')])", NULL, 1,
                 "Unable to extract archive file  \\(1\\), unable to open file for writing"}),
    [](const testing::TestParamInfo<ExitCase>& info) { return info.param.name; });

TEST_F(ArchiveTest, TruncatedArchiveCreatesNothingBeforeItsCheck) {
  // The first entry is complete and could be written, yet the target must stay empty. So the whole
  // archive is stepped through before the extraction writes anything, and the short second entry,
  // 2 bytes of 9, is found in that pass.
  std::string path = archive("w.archive([w.file_entry('first', b'1'), w.entry(3, 'cut', b'ab', length=9)], end=False)");
  EXPECT_EXIT(
      {
        dup2(2, 1);
        extractArchive(NULL, path.c_str(), target.c_str(), NULL);
      },
      testing::ExitedWithCode(1), "\\(2 of 9\\)");
  // The child worked on the same folder on disk, so what it had written would be seen here.
  EXPECT_EQ(entryCount(target), 0);
}

TEST_F(ArchiveTest, MissingArchiveFile) {
  std::string missing = root + "/none.p2";
  EXPECT_EXIT(
      {
        dup2(2, 1);
        extractArchive(NULL, missing.c_str(), target.c_str(), NULL);
      },
      testing::ExitedWithCode(1), "\\[ExtractArchive\\] Failed to extract archive - couldn't open file .*/none.p2\n");
}

TEST_F(ArchiveTest, FailedWriteEndsTheProcess) {
  std::string path = archive("w.archive([w.file_entry('full', b'x' * 300000)])");
  FILE* stream = fopen(path.c_str(), "rb");
  ASSERT_TRUE(stream);
  // /dev/full accepts the open and fails every write.
  EXPECT_EXIT(
      {
        dup2(2, 1);
        extractArchiveFileIgnoreSignature(NULL, NULL, "/dev", stream, NULL);
      },
      testing::ExitedWithCode(1),
      "\t\\[ExtractArchiveFile\\] \\*+ Unable to write to target file\n"
      ".*\t\\[ExtractArchiveFile\\] Writing /dev/full failed: No space left on device\n$");
  fclose(stream);
}

// A file size limit makes the writes past it fail (it also bounds the
// captured output, which stays well below it). An entry shorter than the
// stream's buffer is only written by the flush: that is a failed write too.
TEST_F(ArchiveTest, WriteFailingAtTheFlushEndsTheProcess) {
  for (const char* data : {"b'x' * 3000", "b'x' * 300000"}) {
    std::string path = archive("w.archive([w.file_entry('limited', " + std::string(data) + ")])");
    FILE* stream = fopen(path.c_str(), "rb");
    ASSERT_TRUE(stream);
    EXPECT_EXIT(
        {
          dup2(2, 1);
          signal(SIGXFSZ, SIG_IGN);
          struct rlimit limit;
          limit.rlim_cur = limit.rlim_max = 1024;
          setrlimit(RLIMIT_FSIZE, &limit);
          extractArchiveFileIgnoreSignature(NULL, NULL, target.c_str(), stream, NULL);
        },
        testing::ExitedWithCode(1),
        "\t\\[ExtractArchiveFile\\] \\*+ Unable to write to target file\n"
        ".*\t\\[ExtractArchiveFile\\] Writing " + regexLiteral(target) + "/limited failed: File too large\n$")
        << data;
    fclose(stream);
  }
}

TEST_F(ArchiveTest, OverlongOutputPathEndsTheProcessBeforeCreatingAnything) {
  std::string longTarget = target;
  // Each turn adds 201 characters, so the path ends up between 4100 and 4300 long. The result of
  // mkdir is not looked at, because the system may refuse the deepest folders for their length.
  while (longTarget.size() < 4100) {
    longTarget += "/" + std::string(200, 'd');
    mkdir(longTarget.c_str(), 0755);
  }
  std::string path = archive("w.archive([w.file_entry('sub/' + 'n' * 900, b'x')])");
  EXPECT_EXIT(
      {
        dup2(2, 1);
        extractArchive(NULL, path.c_str(), longTarget.c_str(), NULL);
      },
      testing::ExitedWithCode(1), "Unable to extract archive file sub/n+, the output path is too long\n");
  EXPECT_FALSE(exists(longTarget + "/sub"));
}

// ---- the entry handler on a stream ----------------------------------------

TEST_F(ArchiveTest, HandlerReturnsMinusOneWithoutReadingOnceABlockIsRecorded) {
  std::string path = archive("w.archive([w.file_entry('a', b'1')])");
  FILE* stream = fopen(path.c_str(), "rb");
  // Any value other than the -1 that stands for "no block yet" in the next test would do. The
  // untouched stream position shows that the handler checks this before it reads.
  long signedLength = 17;
  EXPECT_EQ(extractArchiveFileCheckSignature(NULL, NULL, target.c_str(), stream, &signedLength, NULL, NULL), -1);
  EXPECT_EQ(ftell(stream), 0);
  EXPECT_FALSE(exists(target + "/a"));
  fclose(stream);
}

TEST_F(ArchiveTest, HandlerRecordsTheSignatureBlock) {
  // The block lies between two entries. The first call writes "a" and returns 0, the second finds
  // the block, fills in signedLength and text and returns -1. "b" lies behind it and must not be
  // extracted.
  std::string path = archive(
      "w.archive([w.file_entry('a', b'1')], end=False) + w.signature_block(1234, 'abcdef') + w.file_entry('b', b'2')");
  FILE* stream = fopen(path.c_str(), "rb");
  long signedLength = -1;
  char* text = NULL;
  testing::internal::CaptureStdout();
  EXPECT_EQ(extractArchiveFileCheckSignature(NULL, NULL, target.c_str(), stream, &signedLength, &text, NULL), 0);
  EXPECT_EQ(extractArchiveFileCheckSignature(NULL, NULL, target.c_str(), stream, &signedLength, &text, NULL), -1);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(signedLength, 1234);
  ASSERT_TRUE(text);
  EXPECT_STREQ(text, "abcdef");
  // The handler allocates the text and the caller has to free it. signedLength keeps its value,
  // and that alone is enough to stop the next call.
  free(text);
  EXPECT_TRUE(contains(out, "[ExtractArchiveFile] Found special block skArcSpBlock_DigitalSignature1\n"));
  EXPECT_TRUE(contains(out, "[ExtractArchiveFile] Found signature block DigitalSignature1\n"));
  EXPECT_FALSE(exists(target + "/skArcSpBlock_DigitalSignature1"));
  // Recorded: nothing more is read.
  EXPECT_EQ(extractArchiveFileCheckSignature(NULL, NULL, target.c_str(), stream, &signedLength, &text, NULL), -1);
  EXPECT_FALSE(exists(target + "/b"));
  fclose(stream);
}

TEST_F(ArchiveTest, IgnoringHandlerDropsTheBlockAndGoesOnBehindIt) {
  std::string path = archive(
      "w.signature_block(5, 'ff' * 300) + w.file_entry('b', b'2') + w.end_of_entries() + b'rest'");
  FILE* stream = fopen(path.c_str(), "rb");
  testing::internal::CaptureStdout();
  // The block gives -1 just as the end marker does, so a caller cannot tell the two apart by the
  // result. The stream is left behind the block, which is why the second call can read "b" and
  // return 0; the third meets the end marker.
  EXPECT_EQ(extractArchiveFileIgnoreSignature(NULL, NULL, target.c_str(), stream, NULL), -1);
  EXPECT_EQ(extractArchiveFileIgnoreSignature(NULL, NULL, target.c_str(), stream, NULL), 0);
  EXPECT_EQ(extractArchiveFileIgnoreSignature(NULL, NULL, target.c_str(), stream, NULL), -1);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(readFile(target + "/b"), "2");
  char rest[5] = {0};
  // The end marker has been consumed completely, so the next bytes are those that follow it.
  EXPECT_EQ(fread(rest, 1, 4, stream), 4u);
  EXPECT_STREQ(rest, "rest");
  fclose(stream);
}

TEST_F(ArchiveTest, HandlerAtEndOfStream) {
  writeFile(root + "/empty", "");
  FILE* stream = fopen((root + "/empty").c_str(), "rb");
  // A stream without a single byte gives the same -1 as an end marker and does not end the
  // process.
  EXPECT_EQ(extractArchiveFileIgnoreSignature(NULL, NULL, target.c_str(), stream, NULL), -1);
  fclose(stream);
}

// ---- tail entries with the LZMA tool ----------------------------------------

TEST_F(ArchiveTest, TailEntriesDecompressAndUnpackNestedArchives) {
  std::string tool = lzmaTool();
  // "JRE.p2.l2" takes two steps: the tool decompresses it to "JRE.p2", which is then extracted
  // into the target as an archive, its pack200 entry included. "data.bin.l2" stops after the first
  // step, and "App.p2" needs just the second.
  std::string path = archive(
      "w.file_entry('notes.txt', b'n') +"
      " w.file_entry('JRE.p2.l2', lz(w.archive([w.folder_entry('bin'), w.file_entry('bin/java', b'J'),"
      "                                         w.pack200_entry('lib/rt.jar', b'RT')]))) +"
      " w.file_entry('data.bin.l2', lz(b'D' * 5000)) +"
      " w.file_entry('App.p2', w.archive([w.file_entry('app.jar', b'A')])) +"
      " w.file_entry('after', b'z') + b'TAIL-REST'",
      "tail.bin");
  FILE* stream = fopen(path.c_str(), "rb");
  testing::internal::CaptureStdout();
  // One call per entry, whatever it holds: a nested archive is dealt with inside the call that
  // wrote it. After five calls the stream must stand exactly at the bytes behind the last entry.
  for (int i = 0; i < 5; i++)
    EXPECT_EQ(extractArchiveFileIgnoreSignature(tool.c_str(), standin().c_str(), target.c_str(), stream, NULL), 0);
  std::string out = testing::internal::GetCapturedStdout();
  char rest[10] = {0};
  EXPECT_EQ(fread(rest, 1, 9, stream), 9u);
  EXPECT_STREQ(rest, "TAIL-REST");
  fclose(stream);

  EXPECT_EQ(readFile(target + "/notes.txt"), "n");
  EXPECT_EQ(readFile(target + "/bin/java"), "J");
  EXPECT_EQ(readFile(target + "/lib/rt.jar"), "RT");
  EXPECT_EQ(readFile(target + "/data.bin"), std::string(5000, 'D'));
  EXPECT_EQ(readFile(target + "/app.jar"), "A");
  EXPECT_EQ(readFile(target + "/after"), "z");
  // The intermediate files of each step are removed, so that just the final contents remain.
  for (const char* gone : {"JRE.p2.l2", "JRE.p2", "data.bin.l2", "App.p2", "lib/rt.jar.p2"})
    EXPECT_FALSE(exists(target + "/" + gone)) << gone;
  EXPECT_TRUE(contains(out, "\t[ExtractArchiveFile] Requires un-LZMA\n"));
  EXPECT_TRUE(contains(out, "\t[ExtractArchiveFile] Created outpath " + target + "/JRE.p2 and spawning\n"));
  EXPECT_TRUE(contains(out, "[Spawner] Appended argument d\n"));
  EXPECT_TRUE(contains(out, "\t[ExtractArchiveFile] Finished decompressing\n"));
  EXPECT_TRUE(contains(out, "\t[ExtractArchiveFile] Starting un-p2Archiving\n"));
  EXPECT_TRUE(contains(out, "\t[ExtractArchiveFile] Finished un-archiving\n"));
}

TEST_F(ArchiveTest, ShortOutputPathIsNotCheckedForLzma) {
  // With an empty target the output path is the entry path itself.
  std::string path = archive("w.file_entry('.l2', b'raw') + w.file_entry('b.l2', b'raw2')", "tail.bin");
  FILE* stream = fopen(path.c_str(), "rb");
  char cwd[4096];
  ASSERT_TRUE(getcwd(cwd, sizeof(cwd)));
  ASSERT_EQ(chdir(target.c_str()), 0);
  testing::internal::CaptureStdout();
  EXPECT_EQ(extractArchiveFileIgnoreSignature("/bin/true", NULL, "", stream, NULL), 0);
  std::string first = testing::internal::GetCapturedStdout();
  testing::internal::CaptureStdout();
  EXPECT_EQ(extractArchiveFileIgnoreSignature("/bin/true", NULL, "", stream, NULL), 0);
  std::string second = testing::internal::GetCapturedStdout();
  ASSERT_EQ(chdir(cwd), 0);
  fclose(stream);
  EXPECT_TRUE(contains(first, "\t[ExtractArchiveFile] Path to file too short to check for LZMA\n"));
  EXPECT_FALSE(contains(first, "Requires un-LZMA"));
  EXPECT_EQ(readFile(target + "/.l2"), "raw");
  EXPECT_TRUE(contains(second, "Requires un-LZMA"));  // "b.l2" has four characters
}

// A failed LZMA tool ends the process at once, and what it left (a part at
// best) is removed with its input: nothing reads a truncated archive.
TEST_F(ArchiveTest, LzmaToolThatFailsEndsTheProcess) {
  writeFile(root + "/partial", "#!/bin/sh\nprintf part > \"$3\"\nexit 3\n");
  chmod((root + "/partial").c_str(), 0755);
  struct Case {
    std::string tool;
    const char* result;
  };
  for (const Case& c : {Case{"/bin/false", "1"}, Case{root + "/partial", "3"},
                        Case{root + "/missing", "-1"}}) {
    std::string path = archive("w.file_entry('JRE.p2.l2', b'not lzma')", "tail.bin");
    FILE* stream = fopen(path.c_str(), "rb");
    EXPECT_EXIT(
        {
          dup2(2, 1);
          extractArchiveFileIgnoreSignature(c.tool.c_str(), NULL, target.c_str(), stream, NULL);
        },
        testing::ExitedWithCode(1),
        "\t\\[ExtractArchiveFile\\] \\*{27} The LZMA tool failed on " + regexLiteral(target) +
            "/JRE\\.p2\\.l2 \\(result " + c.result + "\\)\n$")
        << c.tool;
    fclose(stream);
    EXPECT_EQ(entryCount(target), 0) << c.tool;
  }
}

// An LZMA tool ended by a signal has failed, even when what it wrote looks
// whole (killed by the out-of-memory killer as it ends): the signal is
// logged by name and nothing of its output is read.
TEST_F(ArchiveTest, LzmaToolEndedBySignalEndsTheProcess) {
  std::string real = lzmaTool();
  std::string tool = root + "/killed";
  writeFile(tool, "#!/bin/sh\n'" + real + "' \"$@\" >/dev/null 2>&1\nkill -KILL $$\n");
  chmod(tool.c_str(), 0755);
  std::string path =
      archive("w.file_entry('JRE.p2.l2', lz(w.archive([w.folder_entry('bin'), w.file_entry('bin/java', b'J')])))",
              "tail.bin");
  FILE* stream = fopen(path.c_str(), "rb");
  EXPECT_EXIT(
      {
        dup2(2, 1);
        extractArchiveFileIgnoreSignature(tool.c_str(), NULL, target.c_str(), stream, NULL);
      },
      testing::ExitedWithCode(1),
      "\\[Spawner\\] " + regexLiteral(tool) + " \\(child [0-9]+\\) was ended by SIGKILL \\(signal 9\\)\n"
          ".*\t\\[ExtractArchiveFile\\] \\*{27} The LZMA tool failed on " + regexLiteral(target) +
          "/JRE\\.p2\\.l2 \\(result -1\\)\n$");
  fclose(stream);
  EXPECT_EQ(entryCount(target), 0);
}

// ---- signature verdicts -------------------------------------------------------

const char* const kFailureLines =
    "\\*{71}\n.*\\[ExtractArchive\\] ERROR - unable to verify signature of hash of archive.\n"
    ".*\\[ExtractArchive\\] Skelvane will disregard this update.\n";

TEST_F(ArchiveTest, SignedArchiveIsVerifiedAndExtracted) {
  // Called before python() because the snippet reads the PEM file that this call writes.
  key();
  python(
      "body = w.archive([w.folder_entry('a'), w.file_entry('a/b.txt', b'signed')], end=False)\n"
      "write('test.p2', w.signed(body, KEY))\n"
      "write('sha.txt', s.mixed(body)[:32].hex().encode())");
  std::string out = extract(root + "/test.p2", key());
  EXPECT_EQ(readFile(target + "/a/b.txt"), "signed");
  // The printed hash must equal the first 32 bytes of what p2sign computes over body, written as
  // hex. body is everything before the signature block, so the block itself is not part of the
  // hash.
  EXPECT_TRUE(contains(out, "[ExtractArchive] Produced hash: " + readFile(root + "/sha.txt") + "\n"));
  EXPECT_TRUE(contains(out, "[ExtractArchive] Archive signature verified.\n"));
  // A 2048-bit key gives a signature of 2048 / 8 = 256 bytes.
  EXPECT_TRUE(contains(out, "[ExtractArchive] Produced a signature of length 256\n"));
  EXPECT_TRUE(contains(out, "[ExtractArhive] At start of file.\n"));
  EXPECT_FALSE(contains(out, "INVALID"));
  EXPECT_FALSE(exists(target + "/skArcSpBlock_DigitalSignature1"));
  EXPECT_FALSE(exists(root + "/test.p2"));
}

TEST_F(ArchiveTest, KeyUnderAnyAlgorithmIdentifierVerifiesTheArchive) {
  key();
  python(
      "body = w.archive([w.file_entry('f.txt', b'signed')], end=False)\n"
      "write('test.p2', w.signed(body, KEY))\n"
      "for form in ('spki', 'spki-pss', 'spki-pss-params'):\n"
      "    write(form + '.hex', s.public_der_hex(KEY, form).encode())");
  // Each extraction removes the archive, so its bytes are kept here and written again for each
  // form of the key.
  std::string signedArchive = readFile(root + "/test.p2");
  for (const char* form : {"spki", "spki-pss", "spki-pss-params"}) {
    std::string hex = readFile(root + "/" + form + ".hex");
    std::string der(hex.size() / 2 + 2, '\0');
    int n = hexToBytes((unsigned char*)&der[0], (int)der.size(), hex.c_str());
    testing::internal::CaptureStdout();
    Rsa_key* formKey = loadDEREncodedPublicKey((const unsigned char*)der.data(), n);
    std::string imported = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(formKey) << form << ": " << imported;
    writeFile(root + "/test.p2", signedArchive);
    std::string out = extract(root + "/test.p2", formKey);
    EXPECT_TRUE(contains(out, "[ExtractArchive] Archive signature verified.\n")) << form;
    EXPECT_EQ(readFile(target + "/f.txt"), "signed") << form;
    // Without this the file of the round before would satisfy the check even if nothing was
    // extracted.
    unlink((target + "/f.txt").c_str());
    // Keys loaded here belong to the test, unlike the shared one from key(). rsa_free releases
    // what the key holds, and the struct itself is freed after it.
    rsa_free(formKey);
    free(formKey);
  }
}

// The checking pass must step over every kind of entry exactly as the
// extraction pass does, or it would find the block elsewhere than where the
// signature says.
TEST_F(ArchiveTest, CheckingPassStepsOverEveryKindOfEntry) {
  key();
  // The signature states its own offset, which is len(body). If the checking pass took one byte
  // too many or too few for any of these entries, it would miss the block or find it at another
  // offset. The refused paths and the negative length are in the list because their data has to be
  // stepped over as well.
  python(
      "body = w.archive([w.folder_entry('../up'), w.file_entry('../x', b'bad'), w.pack200_entry('a/../../p', b'q'),"
      " w.folder_entry(w.SIGNATURE_BLOCK_NAME), w.special_entry('readme', b'r'),"
      " w.pack200_entry('lib/p.jar', b'P'), w.entry('abc', 't', b'txt'), w.entry(3, 'n', b'', length=-5),"
      " w.file_entry('e', b''), w.file_entry('last', b'end')], end=False)\n"
      "write('test.p2', w.signed(body, KEY) + w.file_entry('behind', b'b'))");
  std::string out = extract(root + "/test.p2", key(), standin().c_str());
  EXPECT_TRUE(contains(out, "[ExtractArchive] Archive signature verified.\n")) << out;
  EXPECT_FALSE(contains(out, "INVALID"));
  EXPECT_TRUE(isDir(target + "/skArcSpBlock_DigitalSignature1"));
  EXPECT_EQ(readFile(target + "/skArcSpBlock_readme"), "r");
  EXPECT_EQ(readFile(target + "/lib/p.jar"), "P");
  EXPECT_EQ(readFile(target + "/t"), "txt");
  EXPECT_EQ(readFile(target + "/last"), "end");
  EXPECT_TRUE(exists(target + "/n"));
  EXPECT_TRUE(exists(target + "/e"));
  EXPECT_FALSE(exists(target + "/behind"));  // nothing behind the block is read
  // "../up" and "../x" would land in the test folder, right beside the target.
  EXPECT_FALSE(exists(root + "/up"));
  EXPECT_FALSE(exists(root + "/x"));
}

TEST_F(ArchiveTest, SignedArchiveNestedInTailEntryIsVerified) {
  key();
  std::string path = archive("w.file_entry('App.p2', w.archive([w.file_entry('app.jar', b'A')], key=KEY))", "tail.bin");
  FILE* stream = fopen(path.c_str(), "rb");
  std::string tool = lzmaTool();
  testing::internal::CaptureStdout();
  // The key passed to the handler is also used for the archive inside the entry: the outer stream
  // has no signature here, so the verified line comes from the nested one.
  EXPECT_EQ(extractArchiveFileIgnoreSignature(tool.c_str(), NULL, target.c_str(), stream, key()), 0);
  std::string out = testing::internal::GetCapturedStdout();
  fclose(stream);
  EXPECT_EQ(readFile(target + "/app.jar"), "A");
  EXPECT_TRUE(contains(out, "[ExtractArchive] Archive signature verified.\n"));
}

struct VerdictCase {
  const char* name;
  // Runs after body has been defined. body has no end marker, so that a row can append a signature
  // block or the marker itself.
  const char* script;  // writes test.p2
  bool withKey;
  const char* reason;  // regular expression that the output must also match
};

void PrintTo(const VerdictCase& c, std::ostream* os) { *os << c.name; }

class FailedVerdicts : public ArchiveTest, public testing::WithParamInterface<VerdictCase> {};

TEST_P(FailedVerdicts, ExtractNothingAndKeepTheTarget) {
  const VerdictCase& c = GetParam();
  if (c.withKey || contains(c.script, "KEY")) key();
  if (contains(c.script, "OTHER_KEY")) otherKey();
  python(std::string("body = w.archive([w.folder_entry('a'), w.file_entry('a/b.txt', b'payload')], end=False)\n") +
         c.script);
  // What was in the target before stays: the caller decides about it (the
  // LZMA tool beside a rejected updater archive is still needed).
  writeFile(target + "/old.txt", "old");
  mkdir((target + "/olddir").c_str(), 0755);
  writeFile(target + "/olddir/f", "f");
  std::string out = extract(root + "/test.p2", c.withKey ? key() : NULL);
  EXPECT_TRUE(testing::internal::RE::PartialMatch(out, kFailureLines)) << out;
  EXPECT_TRUE(testing::internal::RE::PartialMatch(out, c.reason)) << out;
  EXPECT_FALSE(contains(out, "Archive signature verified"));
  EXPECT_FALSE(contains(out, "Done extracting archive"));
  EXPECT_EQ(entryCount(target), 2);
  EXPECT_EQ(readFile(target + "/old.txt"), "old");
  EXPECT_EQ(readFile(target + "/olddir/f"), "f");
  EXPECT_FALSE(exists(target + "/a"));
  EXPECT_FALSE(exists(root + "/test.p2"));
}

// One changed bit turns 'payload' into 'qayload' and breaks the hash. A stated length of len(body)
// - 1 misses the block by one byte, and 0 points at the folder entry "a", so name, length and
// signature all mismatch, in that order. Adding 4000 zeros to the 512 hex digits of a signature
// makes it too long for the second comparison, and 'zz' converts to no bytes at all.
INSTANTIATE_TEST_SUITE_P(
    Cases, FailedVerdicts,
    testing::Values(
        VerdictCase{"ChangedDataByte",
                    "data = bytearray(w.signed(body, KEY)); data[body.index(b'payload')] ^= 1\n"
                    "write('test.p2', bytes(data))",
                    true, "Doing PSS decode|Produced hash"},
        VerdictCase{"KeyButNoBlock", "write('test.p2', body + w.end_of_entries())", true, ""},
        VerdictCase{"BlockButNoKey", "write('test.p2', w.signed(body, KEY))", false,
                    "ERROR - signature verification failed."},
        VerdictCase{"LengthNotItsOffset", "write('test.p2', w.signed(body, KEY, signed_length=len(body) - 1))", true,
                    "\\[ExtractArchive\\] Archive INVALID.  Archive signature did not match place in file \\(len "
                    "mismatch\\)\n"},
        VerdictCase{"LengthPointsAtAnotherEntry", "write('test.p2', w.signed(body, KEY, signed_length=0))", true,
                    "\\(asb name mismatch\\)\n(.|\n)*\\(len mismatch\\)\n(.|\n)*\\(sig mismatch\\)\n"},
        VerdictCase{"NegativeLength", "write('test.p2', w.signed(body, KEY, signed_length=-9))", true,
                    "\\(len mismatch\\)"},
        VerdictCase{"LengthBeyondTheFile", "write('test.p2', w.signed(body, KEY, signed_length=10**9))", true,
                    "\\(len mismatch\\)"},
        VerdictCase{"SignatureTooLongToRecheck",
                    "write('test.p2', body + w.signature_block(len(body), w.signature_hex(body, KEY) + '0' * 4000, check=False))",
                    true, "\\(sig mismatch\\)"},
        VerdictCase{"ForeignKey", "write('test.p2', w.signed(body, OTHER_KEY))", true,
                    "ERROR - signature verification failed."},
        VerdictCase{"SignatureOfOtherBytes",
                    "write('test.p2', w.signed(body, KEY, signature_hex_text=w.signature_hex(body + b'x', KEY)))", true,
                    "Doing PSS decode"},
        VerdictCase{"ShortSignature",
                    "write('test.p2', w.signed(body, KEY, signature_hex_text=s.broken_signature(KEY, body, 'short').hex()))",
                    true, "ERROR - signature verification failed."},
        VerdictCase{"NotHex", "write('test.p2', w.signed(body, KEY, signature_hex_text='zz'))", true,
                    "Produced a signature of length 0"}),
    [](const testing::TestParamInfo<VerdictCase>& info) { return info.param.name; });

}  // namespace
