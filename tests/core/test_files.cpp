#include "core/clock.h"
#include "core/commit.h"
#include "core/files.h"
#include "core/installmode.h"
#include "core/log.h"
#include "core/logfile.h"

#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testsupport.h"

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

// The members are public because a case table below passes the fixture as a CoreFiles pointer to
// plain functions, which could not reach protected members.
class CoreFiles : public testing::Test {
 public:
  void SetUp() override {
    scratch = makeScratchFolder();
    // A known mask makes the modes predictable: mkdir with 0755 gives exactly 0755, while a mkdir
    // with 0777 alone would also end at 0755.
    oldMask = umask(022);
  }
  void TearDown() override {
    umask(oldMask);
    removeTree(scratch);
  }
  std::string at(const std::string& name) { return scratch + "/" + name; }
  void makeFolder(const std::string& name) { ASSERT_EQ(mkdir(at(name).c_str(), 0755), 0) << name; }
  std::string linkTarget(const std::string& path) {
    char buf[PATH_MAX];
    // readlink adds no NUL, so the string is built from the returned length; the marker text makes
    // a plain file or a missing path fail a comparison readably.
    ssize_t n = readlink(path.c_str(), buf, sizeof buf - 1);
    return n < 0 ? "<not a link>" : std::string(buf, n);
  }
  std::string scratch;
  mode_t oldMask;
};

// ---- makeDir and chmod ----------------------------------------------------

TEST_F(CoreFiles, MakeDirCreatesWithOpenMode) {
  std::string path = at("new folder");
  CaptureStdout();
  EXPECT_EQ(makeDir(path.c_str()), 0);
  std::string out = GetCapturedStdout();
  EXPECT_EQ(modeOf(path), 0777);  // beyond the umask: chmod ran
  EXPECT_EQ(stripLogPrefixes(out), "[ChMod] Executing chmod 777 \"" + path + "\"\n");
}

TEST_F(CoreFiles, MakeDirLeavesAnExistingFolderAlone) {
  // makeFolder gives 0755, so a stray chmod would show both in the mode and in the output.
  makeFolder("old");
  CaptureStdout();
  EXPECT_EQ(makeDir(at("old").c_str()), 0);
  EXPECT_EQ(GetCapturedStdout(), "");
  EXPECT_EQ(modeOf(at("old")), 0755);
}

TEST_F(CoreFiles, MakeDirFailuresStillRunChmod) {
  // The parent is missing, so mkdir cannot succeed, yet the chmod line is still printed.
  std::string orphan = at("missing/child");
  CaptureStdout();
  EXPECT_EQ(makeDir(orphan.c_str()), -1);
  EXPECT_EQ(stripLogPrefixes(GetCapturedStdout()), "[ChMod] Executing chmod 777 \"" + orphan + "\"\n");

  // A file in the way also gives -1, but the chmod that follows reaches it: 0600 turns into 0777.
  writeFile(at("file"), "x");
  chmod(at("file").c_str(), 0600);
  CaptureStdout();
  EXPECT_EQ(makeDir(at("file").c_str()), -1);
  GetCapturedStdout();
  EXPECT_EQ(modeOf(at("file")), 0777);
}

TEST_F(CoreFiles, ChmodTakesThePathAsOneArgument) {
  // Working inside the scratch folder also puts the files that a shell would make where the last
  // two checks look for them.
  ASSERT_EQ(chdir(scratch.c_str()), 0);
  // Shell characters, quotes, blanks and a leading dash all reach chmod as
  // they are; nothing is run and nothing is taken for an option.
  const std::vector<std::string> names = {"a \"b\" $(touch pwned) `touch pwned2`; c", "-R", "it's", "--"};
  for (const std::string& name : names) {
    writeFile(at(name), "x");
    chmod(at(name).c_str(), 0600);
    CaptureStdout();
    EXPECT_EQ(chmod777(name.c_str()), 0) << name;  // relative: the leading dash is the first character
    std::string out = GetCapturedStdout();
    EXPECT_EQ(modeOf(at(name)), 0777) << name;
    EXPECT_EQ(stripLogPrefixes(out), "[ChMod] Executing chmod 777 \"" + name + "\"\n");
  }
  EXPECT_FALSE(pathExists(at("pwned")));
  EXPECT_FALSE(pathExists(at("pwned2")));
  // Leaves the scratch folder before TearDown removes it, so the process does not sit in a deleted
  // folder.
  ASSERT_EQ(chdir("/"), 0);
}

TEST_F(CoreFiles, ChmodResultAndRecursiveForm) {
  CaptureStdout();
  EXPECT_NE(chmod777(at("absent").c_str()), 0);
  GetCapturedStdout();

  makeFolder("tree");
  makeFolder("tree/sub");
  writeFile(at("tree/sub/f"), "x");
  // Both modes start out stricter than 755, so the check proves that the recursion reaches the
  // subfolder and the file in it.
  chmod(at("tree/sub/f").c_str(), 0600);
  chmod(at("tree/sub").c_str(), 0700);
  CaptureStdout();
  chmodR755(at("tree").c_str());
  EXPECT_EQ(stripLogPrefixes(GetCapturedStdout()), "[ChMod] Executing chmod -R 755 \"" + at("tree") + "\"\n");
  for (const char* p : {"tree", "tree/sub", "tree/sub/f"}) {
    EXPECT_EQ(modeOf(at(p)), 0755) << p;
  }
}

TEST_F(CoreFiles, ChmodNeverFollowsALinkNamedOnItsCommandLine) {
  // A link to a file and one to a folder tree: neither target changes mode.
  writeFile(at("private"), "secret");
  chmod(at("private").c_str(), 0600);
  makeFolder("tree");
  chmod(at("tree").c_str(), 0700);
  ASSERT_EQ(symlink(at("private").c_str(), at("to-file").c_str()), 0);
  ASSERT_EQ(symlink(at("tree").c_str(), at("to-tree").c_str()), 0);
  CaptureStdout();
  EXPECT_NE(chmod777(at("to-file").c_str()), 0);
  chmodR755(at("to-tree").c_str());
  // The refusal shows in three ways: a nonzero result, the unchanged modes of the targets, and a
  // log holding nothing but the two refusal lines, so no chmod was announced.
  std::string out = stripLogPrefixes(GetCapturedStdout());
  EXPECT_EQ(modeOf(at("private")), 0600);
  EXPECT_EQ(modeOf(at("tree")), 0700);
  EXPECT_EQ(out, "[ChMod] Refusing to change the mode of \"" + at("to-file") + "\": it is a symbolic link\n"
                 "[ChMod] Refusing to change the mode of \"" + at("to-tree") + "\": it is a symbolic link\n");
}

TEST_F(CoreFiles, DoesFileExist) {
  writeFile(at("f"), "x");
  makeFolder("d");
  struct Case {
    std::string path;
    bool exists;
  };
  // A folder counts as existing too, and a miss prints nothing.
  const Case cases[] = {{at("f"), true}, {at("d"), true}, {at("none"), false}};
  for (const Case& c : cases) {
    CaptureStdout();
    EXPECT_EQ(doesFileExist(c.path.c_str()), c.exists) << c.path;
    EXPECT_EQ(stripLogPrefixes(GetCapturedStdout()), c.exists ? "File exists: " + c.path + "\n" : "");
  }
}

// ---- deleteFolder ---------------------------------------------------------

TEST_F(CoreFiles, DeleteFolderEmptiesTheTreeButKeepsShortDotNames) {
  makeFolder("t");
  writeFile(at("t/a.txt"), "a");
  writeFile(at("t/.cfg"), "c");
  writeFile(at("t/.x"), "x");
  makeFolder("t/d");
  writeFile(at("t/d/f"), "f");
  makeFolder("t/k");
  writeFile(at("t/k/.y"), "y");  // keeps k alive: its removal fails quietly
  CaptureStdout();
  // Of the dot names, .cfg goes and .x stays, so the tree cannot be emptied completely: k still
  // holds .y and t still holds .x. The function returns 0 all the same.
  EXPECT_EQ(deleteFolder(at("t").c_str()), 0);
  std::string out = GetCapturedStdout();
  EXPECT_TRUE(pathExists(at("t")));
  EXPECT_TRUE(pathExists(at("t/.x")));
  EXPECT_TRUE(pathExists(at("t/k/.y")));
  for (const char* gone : {"t/a.txt", "t/.cfg", "t/d/f", "t/d"}) {
    EXPECT_FALSE(pathExists(at(gone))) << gone;
  }
  EXPECT_NE(out.find("Deleting DIR " + at("t/d") + "\n"), std::string::npos);
  EXPECT_NE(out.find("Deleting FILE " + at("t/d/f") + "\n"), std::string::npos);
  EXPECT_EQ(out.find("Failed"), std::string::npos) << out;
}

TEST_F(CoreFiles, DeleteFolderRemovesLinksWithoutFollowingThem) {
  makeFolder("outside");
  writeFile(at("outside/keep"), "k");
  makeFolder("t");
  // One link to a folder, one to a file and one to nothing; following the first would delete
  // outside/keep.
  ASSERT_EQ(symlink(at("outside").c_str(), at("t/dirlink").c_str()), 0);
  ASSERT_EQ(symlink(at("outside/keep").c_str(), at("t/filelink").c_str()), 0);
  ASSERT_EQ(symlink(at("nowhere").c_str(), at("t/dangling").c_str()), 0);
  CaptureStdout();
  EXPECT_EQ(deleteFolder(at("t").c_str()), 0);
  GetCapturedStdout();
  for (const char* gone : {"t/dirlink", "t/filelink", "t/dangling"}) {
    EXPECT_FALSE(pathExists(at(gone))) << gone;
  }
  EXPECT_EQ(readFile(at("outside/keep")), "k");
}

TEST_F(CoreFiles, DeleteFolderOfMissingFolder) {
  CaptureStdout();
  EXPECT_EQ(deleteFolder(at("none").c_str()), 1);
  EXPECT_EQ(stripLogPrefixes(GetCapturedStdout()), "[DeleteFolder] Deleting from '" + at("none") + "' is NULL\n");
}

// ---- copyFile and copyFolder -----------------------------------------------

static std::string patterned(size_t size) {
  // The i / 7 part breaks the 256-byte period of i * 131, so a lost, repeated or swapped block
  // changes the text. Byte 7 is 917 + 1 = 918, which leaves 150 in eight bits.
  std::string data(size, '\0');
  for (size_t i = 0; i < size; i++) data[i] = (char)(i * 131 + i / 7);
  return data;
}

TEST_F(CoreFiles, CopyFileCopiesEveryBlock) {
  // Around the 50,000-byte block: none, part of one, exactly two, several.
  for (size_t size : {0u, 1u, 49999u, 100000u, 123457u}) {
    std::string data = patterned(size);
    writeFile(at("src"), data);
    // Longer than the largest source, so an old tail left behind would make the comparison fail.
    writeFile(at("dst"), std::string(200000, 'z'));  // emptied first
    CaptureStdout();
    copyFile(at("src").c_str(), at("dst").c_str());
    EXPECT_EQ(stripLogPrefixes(GetCapturedStdout()), "[Extractor] Copying FILE " + at("dst") + "\n");
    EXPECT_EQ(readFile(at("dst")), data) << size;
  }
}

TEST_F(CoreFiles, CopyFileFailures) {
  CaptureStdout();
  copyFile(at("none").c_str(), at("dst").c_str());
  EXPECT_NE(GetCapturedStdout().find("[Extractor] *************************** Unable to open source file for copy " +
                                     at("none") + "\n"),
            std::string::npos);
  EXPECT_FALSE(pathExists(at("dst")));

  writeFile(at("src"), "x");
  CaptureStdout();
  copyFile(at("src").c_str(), at("no/dst").c_str());
  EXPECT_NE(GetCapturedStdout().find(
                "[Extractor] *************************** Unable to open destination file for copy " + at("no/dst") +
                ": No such file or directory\n"),
            std::string::npos);
}

TEST_F(CoreFiles, CopyFolderReproducesTheTree) {
  makeFolder("src");
  makeFolder("src/a");
  makeFolder("src/a/b");
  writeFile(at("src/top"), "top");
  writeFile(at("src/a/mid"), patterned(60000));
  writeFile(at("src/a/b/deep"), "deep");
  writeFile(at("src/.cfg"), "cfg");
  writeFile(at("src/.x"), "skipped");
  makeFolder("dst");
  makeFolder("dst/a");  // already there: reused
  writeFile(at("dst/a/mid"), "old content");
  CaptureStdout();
  EXPECT_EQ(copyFolder(at("src").c_str(), at("dst").c_str()), 0);
  std::string out = GetCapturedStdout();
  EXPECT_EQ(readFile(at("dst/top")), "top");
  EXPECT_EQ(readFile(at("dst/a/mid")), patterned(60000));
  EXPECT_EQ(readFile(at("dst/a/b/deep")), "deep");
  EXPECT_EQ(readFile(at("dst/.cfg")), "cfg");
  EXPECT_FALSE(pathExists(at("dst/.x")));
  EXPECT_NE(out.find("[CopyFolder] Copying DIR " + at("dst/a/b") + "\n"), std::string::npos);
  EXPECT_NE(out.find("[CopyFolder] Copying FILE " + at("dst/a/b/deep") + "\n"), std::string::npos);
  EXPECT_EQ(readFile(at("src/a/b/deep")), "deep");  // the source is untouched
}

TEST_F(CoreFiles, CopyFolderCopiesLinksAsLinks) {
  makeFolder("outside");
  writeFile(at("outside/secret"), "s");
  makeFolder("src");
  ASSERT_EQ(symlink(at("outside").c_str(), at("src/dirlink").c_str()), 0);
  // The target does not exist; its text must be copied unchanged, not resolved.
  ASSERT_EQ(symlink("relative/target", at("src/rel").c_str()), 0);
  makeFolder("dst");
  // A plain file already has the link's name; it has to give way, since symlink does not replace
  // an existing entry.
  writeFile(at("dst/rel"), "in the way");
  CaptureStdout();
  EXPECT_EQ(copyFolder(at("src").c_str(), at("dst").c_str()), 0);
  std::string out = stripLogPrefixes(GetCapturedStdout());
  EXPECT_NE(out.find("[CopyFolder] Copying LINK " + at("dst/dirlink") + "\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("[CopyFolder] Copying DIR "), std::string::npos) << out;
  EXPECT_EQ(linkTarget(at("dst/dirlink")), at("outside"));
  EXPECT_EQ(linkTarget(at("dst/rel")), "relative/target");
}

TEST_F(CoreFiles, CopyFolderStopsAtTheFirstFailure) {
  struct Case {
    const char* name;
    void (*arrange)(CoreFiles*);
    int result;
    const char* line;
  };
  const Case cases[] = {
      {"target folder taken by a file",
       [](CoreFiles* f) {
         f->makeFolder("src/sub");
         writeFile(f->at("dst/sub"), "file");
       },
       -1, "(could not create target folder: File exists)"},
      {"destination file is a folder",
       [](CoreFiles* f) {
         writeFile(f->at("src/data"), "d");
         f->makeFolder("dst/data");
       },
       1, "[CopyFolder] *************************** Unable to open destination file for copy "},
      {"failure inside a subfolder",
       [](CoreFiles* f) {
         f->makeFolder("src/sub");
         writeFile(f->at("src/sub/data"), "d");
         f->makeFolder("dst/sub");
         f->makeFolder("dst/sub/data");
       },
       1, "[CopyFolder] *************************** Failed to copy "},
  };
  for (const Case& c : cases) {
    removeTree(at("src"));
    removeTree(at("dst"));
    makeFolder("src");
    makeFolder("dst");
    c.arrange(this);
    CaptureStdout();
    EXPECT_EQ(copyFolder(at("src").c_str(), at("dst").c_str()), c.result) << c.name;
    std::string out = GetCapturedStdout();
    EXPECT_NE(out.find(c.line), std::string::npos) << c.name << "\n" << out;
  }
  CaptureStdout();
  EXPECT_EQ(copyFolder(at("none").c_str(), at("dst").c_str()), 1);
  EXPECT_EQ(stripLogPrefixes(GetCapturedStdout()), "[CopyFolder] SourceDir from '" + at("none") + "' is NULL\n");
}

TEST_F(CoreFiles, CopyThatCannotBeWrittenWholeFails) {
  // A file size limit stands in for a full disk: writes past it fail.
  struct Case {
    size_t size;
    rlim_t limit;
    const char* where;
  };
  // In the first row one block of 50,000 bytes fits under 60,000 and the next would end at
  // 100,000. In the second the 3,000 bytes are few enough to wait in the stream's buffer, so the
  // error first shows when that is flushed.
  const Case cases[] = {
      {120000, 60000, "a block written straight through"},
      {3000, 1000, "data still buffered when the file is closed"},
  };
  // By default SIGXFSZ ends the process; ignored, it lets the write fail with an error that the
  // copy can report.
  void (*oldHandler)(int) = signal(SIGXFSZ, SIG_IGN);
  struct rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  for (const Case& c : cases) {
    removeTree(at("src"));
    removeTree(at("dst"));
    makeFolder("src");
    makeFolder("dst");
    writeFile(at("src/data"), patterned(c.size));
    struct rlimit limited = saved;
    // Lowers the soft limit alone, since an unprivileged process could not raise the hard one
    // again.
    limited.rlim_cur = c.limit;
    CaptureStdout();
    // The limit holds for the whole process, captured output included, because that goes to a file
    // as well. So it is set after the source is written and lifted before the output is read back.
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    int folderResult = copyFolder(at("src").c_str(), at("dst").c_str());
    copyFile(at("src/data").c_str(), at("copy").c_str());
    setrlimit(RLIMIT_FSIZE, &saved);
    std::string out = GetCapturedStdout();
    EXPECT_EQ(folderResult, 1) << c.where;
    EXPECT_NE(out.find("[CopyFolder] *************************** Unable to write destination file for copy " +
                       at("dst/data") + "\n"),
              std::string::npos)
        << c.where << "\n" << out;
    EXPECT_NE(out.find("[Extractor] *************************** Unable to write destination file for copy " +
                       at("copy") + "\n"),
              std::string::npos)
        << c.where << "\n" << out;
  }
  signal(SIGXFSZ, oldHandler);

  // A folder opens as a file but cannot be read as one.
  makeFolder("folder");
  CaptureStdout();
  copyFile(at("folder").c_str(), at("copy2").c_str());
  EXPECT_NE(GetCapturedStdout().find("[Extractor] *************************** Unable to read source file for copy " +
                                     at("folder") + "\n"),
            std::string::npos);
}

// ---- doRename ---------------------------------------------------------------

TEST_F(CoreFiles, RenameMovesTheFolder) {
  makeFolder("from");
  writeFile(at("from/f"), "f");
  CaptureStdout();
  doRename(at("from").c_str(), at("to").c_str());
  std::string out = stripLogPrefixes(GetCapturedStdout());
  EXPECT_FALSE(pathExists(at("from")));
  EXPECT_EQ(readFile(at("to/f")), "f");
  EXPECT_NE(out.find("[Extractor] Working dir is '"), std::string::npos);
  EXPECT_NE(out.find("[Rename] File '" + at("from") + "' renamed to '" + at("to") + "'\n"), std::string::npos);
  EXPECT_EQ(countOf(out, "Could not rename"), 0);
}

TEST_F(CoreFiles, RenameFallsBackToACopyAfterTenRetries) {
  // From another file system every rename fails (EXDEV). The copy is made
  // whole, with the files' modes, and then the source goes.
  char pattern[] = "/dev/shm/coretest-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  std::string other = pattern;
  std::string from = other + "/from";
  ASSERT_EQ(mkdir(from.c_str(), 0755), 0);
  ASSERT_EQ(mkdir((from + "/sub").c_str(), 0755), 0);
  writeFile(from + "/f", "new");
  writeFile(from + "/sub/lzma", "tool");
  ASSERT_EQ(chmod((from + "/sub/lzma").c_str(), 0755), 0);
  int64_t start = systemTimeMillis();
  CaptureStdout();
  doRename(from.c_str(), at("to").c_str());
  std::string out = stripLogPrefixes(GetCapturedStdout());
  EXPECT_GE(systemTimeMillis() - start, 3000);  // ten waits of 300 ms
  std::string pair = "'" + from + "' to '" + at("to") + "' [18]\n";
  EXPECT_EQ(countOf(out, "[Rename] Could not rename " + pair), 10) << out;
  EXPECT_NE(out.find("[Rename] [FAIL] Could not rename " + pair + "[Rename] Can do no better than a copy on this filesystem\n"),
            std::string::npos);
  // The copy is made beside the target and takes its name once whole; the
  // line names the target.
  EXPECT_NE(out.find("[Rename] Created folder " + at("to") + "\n"), std::string::npos) << out;
  size_t copied = out.find("[Rename] Copied " + from + " to " + at("to") + "\n");
  EXPECT_NE(copied, std::string::npos) << out;
  EXPECT_NE(out.find("[Rename] Removed " + from + "\n", copied), std::string::npos) << out;
  EXPECT_EQ(readFile(at("to/f")), "new");
  EXPECT_EQ(readFile(at("to/sub/lzma")), "tool");
  EXPECT_EQ(modeOf(at("to/sub/lzma")), 0755);  // a copied tool still runs
  EXPECT_FALSE(pathExists(from));              // no second copy is left behind
  EXPECT_EQ(folderEntryNames(scratch), std::vector<std::string>{"to"});
  removeTree(other);
}

TEST_F(CoreFiles, RenameOntoAComponentInPlaceRemovesTheTemp) {
  // Another run installed the same component first: it stays as it is, and
  // the temp folder goes at once, without retries or a copy.
  makeFolder("from");
  makeFolder("from/lib");
  writeFile(at("from/lib/modules"), "second");
  writeFile(at("from/extra"), "e");
  makeFolder("to");
  writeFile(at("to/lib"), "whole");
  CaptureStdout();
  doRename(at("from").c_str(), at("to").c_str());
  std::string out = stripLogPrefixes(GetCapturedStdout());
  // No retry (each waits 300 ms) and no copy.
  EXPECT_EQ(countOf(out, "Could not rename"), 0) << out;
  EXPECT_EQ(countOf(out, "a copy on this filesystem"), 0) << out;
  EXPECT_EQ(countOf(out, "Copying"), 0) << out;
  EXPECT_NE(out.find("[Rename] '" + at("to") + "' is already in place; removing '" + at("from") + "'\n"),
            std::string::npos) << out;
  EXPECT_NE(out.find("[Rename] Removed " + at("from") + "\n"), std::string::npos) << out;
  EXPECT_FALSE(pathExists(at("from")));
  EXPECT_EQ(folderEntryNames(at("to")), std::vector<std::string>{"lib"});
  EXPECT_EQ(readFile(at("to/lib")), "whole");
}

TEST_F(CoreFiles, RenameOfMissingSourceFailsAtItsSync) {
  // What cannot be brought to disk never takes the name, and says so.
  CaptureStdout();
  EXPECT_NE(doRename(at("none").c_str(), at("to").c_str()), 0);
  std::string out = stripLogPrefixes(GetCapturedStdout());
  EXPECT_NE(out.find("[Rename] [FAIL] Could not bring '" + at("none") + "' to disk; it does not take the name '" +
                     at("to") + "'\n"),
            std::string::npos) << out;
  EXPECT_EQ(countOf(out, "Could not rename"), 0);
  // Nothing takes the final name, and the copy's own folder is gone.
  EXPECT_FALSE(pathExists(at("to")));
  EXPECT_EQ(folderEntryNames(scratch), std::vector<std::string>{});
}

// ---- nothing is rewritten in place ---------------------------------------------

TEST_F(CoreFiles, CopyReplacesTheDestinationInsteadOfRewritingIt) {
  // A program that maps the old file keeps its bytes: the copy is a new file
  // renamed over the old one, which keeps its mode; nothing else is left.
  for (const char* how : {"file", "folder"}) {
    SCOPED_TRACE(how);
    removeTree(at("src"));
    removeTree(at("dst"));
    makeFolder("src");
    makeFolder("dst");
    std::string old = patterned(100000), fresh(100000, 'n');
    writeFile(at("src/lib.so"), fresh);
    writeFile(at("dst/lib.so"), old);
    ASSERT_EQ(chmod(at("dst/lib.so").c_str(), 0750), 0);
    struct stat before;
    ASSERT_EQ(stat(at("dst/lib.so").c_str(), &before), 0);
    int fd = open(at("dst/lib.so").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    void* mapped = mmap(NULL, old.size(), PROT_READ, MAP_SHARED, fd, 0);
    ASSERT_NE(mapped, MAP_FAILED);
    CaptureStdout();
    if (std::string(how) == "file") {
      copyFile(at("src/lib.so").c_str(), at("dst/lib.so").c_str());
    } else {
      EXPECT_EQ(copyFolder(at("src").c_str(), at("dst").c_str()), 0);
    }
    GetCapturedStdout();
    EXPECT_EQ(std::string((const char*)mapped, old.size()), old);  // a truncation would fault here
    EXPECT_EQ(readFile(at("dst/lib.so")), fresh);
    struct stat after;
    ASSERT_EQ(stat(at("dst/lib.so").c_str(), &after), 0);
    EXPECT_NE(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode & 07777, 0750u);
    munmap(mapped, old.size());
    close(fd);
    EXPECT_EQ(folderEntryNames(at("dst")), std::vector<std::string>{"lib.so"});
  }
}

TEST_F(CoreFiles, CopyWithModeTakesItsNameOnlyWhenWhole) {
  writeFile(at("java"), patterned(70000));
  CaptureStdout();
  EXPECT_EQ(copyFileWithMode(at("java").c_str(), at("App").c_str(), 0755), 0);
  EXPECT_EQ(stripLogPrefixes(GetCapturedStdout()), "[Extractor] Copying FILE " + at("App") + "\n");
  EXPECT_EQ(readFile(at("App")), readFile(at("java")));
  EXPECT_EQ(modeOf(at("App")), 0755);

  // A source that cannot be read leaves nothing, not even a temporary file.
  makeFolder("bin");
  CaptureStdout();
  EXPECT_NE(copyFileWithMode(at("none").c_str(), at("bin/App").c_str(), 0755), 0);
  GetCapturedStdout();
  EXPECT_EQ(folderEntryNames(at("bin")), std::vector<std::string>{});
  // A destination folder in the way: the copy fails and cleans up.
  makeFolder("bin/App");
  CaptureStdout();
  EXPECT_NE(copyFileWithMode(at("java").c_str(), at("bin/App").c_str(), 0755), 0);
  EXPECT_NE(GetCapturedStdout().find("Unable to open destination file for copy " + at("bin/App") + ": Is a directory\n"),
            std::string::npos);
  EXPECT_EQ(folderEntryNames(at("bin")), std::vector<std::string>{"App"});
}

TEST_F(CoreFiles, ANewCopyTakesTheSourcesMode) {
  // install for all users, source mode, mode of the new copy
  struct Case {
    bool allUsers;
    mode_t source, copy;
  } cases[] = {{true, 0755, 0755}, {true, 0777, 0777}, {true, 0600, 0600},
               {false, 0755, 0755}, {false, 0777, 0755}, {false, 0664, 0644}};
  umask(0);  // whatever the umask
  int i = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(i);
    setInstallForAllUsers(c.allUsers);
    std::string src = at("src" + std::to_string(i)), dst = at("dst" + std::to_string(i));
    std::string folderSrc = at("fsrc" + std::to_string(i)), folderDst = at("fdst" + std::to_string(i));
    i++;
    writeFile(src, "tool");
    ASSERT_EQ(chmod(src.c_str(), c.source), 0);
    ASSERT_EQ(mkdir(folderSrc.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(folderDst.c_str(), 0755), 0);
    writeFile(folderSrc + "/lzma64", "tool");
    ASSERT_EQ(chmod((folderSrc + "/lzma64").c_str(), c.source), 0);
    CaptureStdout();
    copyFile(src.c_str(), dst.c_str());
    EXPECT_EQ(copyFolder(folderSrc.c_str(), folderDst.c_str()), 0);
    GetCapturedStdout();
    EXPECT_EQ(modeOf(dst), (int)c.copy);
    EXPECT_EQ(modeOf(folderDst + "/lzma64"), (int)c.copy);
  }
  setInstallForAllUsers(true);
}

TEST_F(CoreFiles, ALinkAtTheCopysTemporaryNameIsNeverFollowed) {
  // Links planted at every temporary name the copy may take, all to a file
  // outside: the copy fails, and the outside file keeps its bytes and mode.
  // With one name left free the copy takes that one.
  writeFile(at("outside"), "private");
  ASSERT_EQ(chmod(at("outside").c_str(), 0600), 0);
  writeFile(at("src"), "replacement");
  ASSERT_EQ(chmod(at("src").c_str(), 0755), 0);
  makeFolder("dst");
  std::string dest = at("dst/lzma64");
  auto tempName = [&](int n) { return dest + ".skcopy-" + std::to_string(getpid()) + "-" + std::to_string(n); };
  for (int n = 1; n <= COPY_TEMP_NAME_LIMIT; n++) {
    ASSERT_EQ(symlink(at("outside").c_str(), tempName(n).c_str()), 0);
  }
  for (const char* how : {"file", "folder", "with mode"}) {
    SCOPED_TRACE(how);
    CaptureStdout();
    if (std::string(how) == "file") {
      copyFile(at("src").c_str(), dest.c_str());
    } else if (std::string(how) == "folder") {
      makeFolder("srcdir");
      writeFile(at("srcdir/lzma64"), "replacement");
      EXPECT_NE(copyFolder(at("srcdir").c_str(), at("dst").c_str()), 0);
      removeTree(at("srcdir"));
    } else {
      EXPECT_NE(copyFileWithMode(at("src").c_str(), dest.c_str(), 0777), 0);
    }
    std::string out = GetCapturedStdout();
    // Every temporary name is taken.
    EXPECT_NE(out.find("Unable to open destination file for copy " + dest + ": File exists\n"), std::string::npos) << out;
    EXPECT_EQ(readFile(at("outside")), "private");
    EXPECT_EQ(modeOf(at("outside")), 0600);
    EXPECT_FALSE(pathExists(dest));
  }
  ASSERT_EQ(unlink(tempName(COPY_TEMP_NAME_LIMIT).c_str()), 0);
  CaptureStdout();
  copyFile(at("src").c_str(), dest.c_str());
  GetCapturedStdout();
  EXPECT_EQ(readFile(dest), "replacement");
  EXPECT_EQ(readFile(at("outside")), "private");
  EXPECT_EQ(modeOf(at("outside")), 0600);
  EXPECT_EQ(folderEntryNames(at("dst")).size(), (size_t)COPY_TEMP_NAME_LIMIT);  // the links and the copy
}

TEST_F(CoreFiles, NewFilesGiveOthersNoWriteWhateverTheUmask) {
  // createNewFile and the log file: 0644 in the home, the umask's choice
  // for all users; a name already taken is never opened.
  struct Case {
    bool allUsers;
    mode_t mask;
    int mode;
  } cases[] = {{false, 0, 0644}, {false, 077, 0600}, {true, 0, 0666}, {true, 022, 0644}};
  int i = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(i);
    setInstallForAllUsers(c.allUsers);
    umask(c.mask);
    std::string master = at("master" + std::to_string(i));
    std::string file = at("props" + std::to_string(i++));
    FILE* stream = createNewFile(file.c_str());
    ASSERT_NE(stream, nullptr);
    fclose(stream);
    EXPECT_EQ(modeOf(file), c.mode);
    EXPECT_EQ(createNewFile(file.c_str()), nullptr);
    CaptureStdout();
    FILE* log = setupFileLogging(master.c_str());
    ASSERT_NE(log, nullptr);
    setFileToLogTo(NULL);
    fclose(log);
    GetCapturedStdout();
    std::vector<std::string> logs = folderEntryNames(master + "/logs");
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_EQ(modeOf(master + "/logs/" + logs[0]), c.mode);
  }
  setInstallForAllUsers(true);
}

// ---- the modes of an install -----------------------------------------------------

TEST_F(CoreFiles, ModesOfAnInstallForAllUsersAndInTheHome) {
  struct Case {
    bool allUsers;
    mode_t mode;
    const char* text;
  } cases[] = {{true, 0777, "777"}, {false, 0755, "755"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // The setting outlives this call: installMode, makeDir and chmodInstalled below all take their
    // mode from it.
    setInstallForAllUsers(c.allUsers);
    EXPECT_EQ(installMode(), c.mode);
    std::string folder = at(std::string("d") + c.text);
    CaptureStdout();
    EXPECT_EQ(makeDir(folder.c_str()), 0);
    writeFile(folder + "/prog", "x");
    EXPECT_EQ(chmodInstalled((folder + "/prog").c_str()), 0);
    EXPECT_EQ(stripLogPrefixes(GetCapturedStdout()),
              std::string("[ChMod] Executing chmod ") + c.text + " \"" + folder + "\"\n" +
                  "[ChMod] Executing chmod " + c.text + " \"" + folder + "/prog\"\n");
    EXPECT_EQ(modeOf(folder), (int)c.mode);
    EXPECT_EQ(modeOf(folder + "/prog"), (int)c.mode);
  }
  // Back to true, which the tests that expect makeDir to give 777 depend on.
  setInstallForAllUsers(true);
}

TEST_F(CoreFiles, OthersWriteIsTakenFromAHomeInstallOnly) {
  // mode before, install for all users, mode after, chmod line
  struct Case {
    int before;
    bool allUsers;
    int after;
    // For a home install the write bits of group and others are cleared and the rest is kept: 0777
    // & ~0022 is 0755, and 0770 gives 0750. When no such bit is set, or the install is for all
    // users, no chmod is logged and line is NULL.
    const char* line;
  } cases[] = {{0777, false, 0755, "755"}, {0775, false, 0755, "755"}, {0757, false, 0755, "755"},
               {0770, false, 0750, "750"}, {0700, false, 0700, NULL},  {0755, false, 0755, NULL},
               {0777, true, 0777, NULL}};
  int i = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(i);
    std::string folder = at("f" + std::to_string(i++));
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    // The mode given to mkdir is cut by the umask, so 0777 has to be set by chmod.
    ASSERT_EQ(chmod(folder.c_str(), c.before), 0);
    setInstallForAllUsers(c.allUsers);
    CaptureStdout();
    removeOthersWrite(folder.c_str());
    std::string out = stripLogPrefixes(GetCapturedStdout());
    EXPECT_EQ(modeOf(folder), c.after);
    EXPECT_EQ(out, c.line ? std::string("[ChMod] Executing chmod ") + c.line + " \"" + folder + "\"\n" : "");
  }
  setInstallForAllUsers(true);
}

TEST_F(CoreFiles, ChmodOnThePathIsNeverRun) {
  // A chmod in the working folder, with "." and an empty entry on PATH.
  std::string marker = at("ran");
  // If PATH were searched, this script would run in place of the system's program and leave the
  // marker. The quotes keep the marker's path one word in the script.
  writeFile(at("chmod"), "#!/bin/sh\ntouch '" + marker + "'\n");
  ASSERT_EQ(chmod(at("chmod").c_str(), 0755), 0);
  char cwd[PATH_MAX];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  const char* oldPath = getenv("PATH");
  std::string savedPath = oldPath ? oldPath : "";
  ASSERT_EQ(chdir(scratch.c_str()), 0);
  // An empty PATH entry means the working folder, just like the dot.
  for (const char* path : {".:/usr/bin:/bin", ":/usr/bin:/bin"}) {
    setenv("PATH", path, 1);
    writeFile(at("f"), "x");
    CaptureStdout();
    EXPECT_EQ(chmod777("f"), 0);
    chmodR755("f");
    GetCapturedStdout();
    // The mode comes from chmodR755, the later of the two calls, so 0755 shows that its change
    // really took effect.
    EXPECT_EQ(modeOf(at("f")), 0755) << path;
    EXPECT_FALSE(pathExists(marker)) << path;
  }
  setenv("PATH", savedPath.c_str(), 1);
  // The path saved above brings the process back before the scratch folder is removed.
  ASSERT_EQ(chdir(cwd), 0);
}

// ---- helpers nothing calls ----------------------------------------------------

TEST(CoreUnusedHelpers, FnvHashIsFnv1a32) {
  struct Case {
    const char* text;
    uint32_t hash;
  };
  // The empty text goes through no round and returns the starting value of the hash. One line is
  // printed for each byte, hence the count of newlines below.
  const Case cases[] = {{"", 0x811c9dc5u}, {"a", 0xe40c292cu}, {"foobar", 0xbf9cf968u}};
  for (const Case& c : cases) {
    CaptureStdout();
    EXPECT_EQ(fnvHash((const unsigned char*)c.text, (int)strlen(c.text)), c.hash) << c.text;
    EXPECT_EQ(countOf(GetCapturedStdout(), "\n"), (int)strlen(c.text));
  }
  // The log shows 0xFF as -1 and the hash as a signed 32-bit number, so the expected text converts
  // the hash first.
  const unsigned char high[] = {0xFF};
  CaptureStdout();
  uint32_t hash = fnvHash(high, 1);
  EXPECT_EQ(stripLogPrefixes(GetCapturedStdout()), "[0] -1 " + std::to_string((int32_t)hash) + "\n");
}

TEST(CoreUnusedHelpers, DoesDirExistNeverLooks) {
  CaptureStdout();
  EXPECT_TRUE(doesDirExist("/no/such/folder"));
  EXPECT_EQ(stripLogPrefixes(GetCapturedStdout()), "Checking if /no/such/folder exists\n");
}

// ---- what a rename reports --------------------------------------------------------

TEST_F(CoreFiles, RenameReportsWhetherTheNameHoldsTheComponent) {
  struct Case {
    const char* label;
    const char* atName;  // what holds the name before: "", "folder" or "file"
    int result;
    bool fromLeft;       // the source is still there afterwards
    const char* nameHolds;  // the file read at to/f, or at to for a file
  } cases[] = {
      {"a free name", "", 0, false, "new"},
      {"the component in place", "folder", 0, false, "old"},
      // A file is no component: the rename and the copy both fail on it.
      {"a file under the name", "file", -1, true, "a file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    removeTree(at("from"));
    removeTree(at("to"));
    ASSERT_EQ(mkdir(at("from").c_str(), 0755), 0);
    writeFile(at("from/f"), "new");
    if (strcmp(c.atName, "folder") == 0) {
      ASSERT_EQ(mkdir(at("to").c_str(), 0755), 0);
      writeFile(at("to/f"), "old");
    } else if (strcmp(c.atName, "file") == 0) {
      writeFile(at("to"), "a file");
    }
    CaptureStdout();
    int result = doRename(at("from").c_str(), at("to").c_str());
    std::string out = stripLogPrefixes(GetCapturedStdout());
    EXPECT_EQ(result, c.result) << out;
    EXPECT_EQ(pathExists(at("from/f")), c.fromLeft) << out;
    EXPECT_EQ(readFile(strcmp(c.atName, "file") == 0 ? at("to") : at("to/f")), c.nameHolds);
    if (c.result != 0) {
      EXPECT_NE(out.find("[Rename] Copy failed too! Severe filesystem issues.\n"), std::string::npos) << out;
      EXPECT_EQ(out.find("already in place"), std::string::npos) << out;
    }
    // No copy's temp folder is left either way.
    for (const std::string& n : folderEntryNames(scratch)) EXPECT_TRUE(n == "from" || n == "to") << n;
  }
}
