// The java command record: the launch vector and the in-process lists that
// the two launch ways read from it, and the vector's room.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "extractor/javacommand.h"
#include "tests/support/capture.h"

namespace {

std::vector<std::string> vectorOf(const JavaCommand& command) {
  static char text[CLASSPATH_SIZE];
  static char* vector[LAUNCH_SLOTS];
  buildLaunchVector(&command, joinClassPath(&command, text), vector);
  std::vector<std::string> out;
  for (int i = 0; i < LAUNCH_SLOTS && vector[i] != NULL; i++) out.push_back(vector[i]);
  return out;
}

std::vector<std::string> listOf(const char* const* list, int count) {
  return std::vector<std::string>(list, list + count);
}

class JavaCommandRecord : public ::testing::Test {
 protected:
  void SetUp() override { memset(&command, 0, sizeof command); }
  void TearDown() override { clearJavaCommand(&command); }
  void addEntry(char* path) {
    addClassPathEntry(&command, path, strlen(path), fitsInProcessLaunch(&command, strlen(path)));
  }
  JavaCommand command;
};

TEST_F(JavaCommandRecord, BothWaysReadTheSameEntriesInTheirOrder) {
  char program[] = "/j/bin/App", xmx[] = "-Xmx512m", xms[] = "-Xms64m", lso1[] = "-Dx=y",
       lso2[] = "-Xss1m", a[] = "/m/F/lib/a.jar", b[] = "/m/F/b.jar", main[] = "app.Main",
       props[] = "/m/F/SKLaunchProperties-1-2", extra[] = "--extra", user[] = "x";
  command.program = program;
  addJvmOption(&command, xmx);
  addJvmOption(&command, xms);
  command.optionsBeforeClassPath = command.jvmOptionCount;
  addEntry(a);
  addEntry(b);
  addJvmOption(&command, lso1);
  addJvmOption(&command, lso2);
  command.mainClass = main;
  command.propertiesFile = props;
  EXPECT_TRUE(addAppArg(&command, extra, "extra argument"));
  EXPECT_TRUE(addAppArg(&command, user, "command line argument"));

  EXPECT_EQ((std::vector<std::string>{program, xmx, xms, "-cp", "/m/F/lib/a.jar:/m/F/b.jar", lso1,
                                      lso2, main, props, extra, user}),
            vectorOf(command));
  EXPECT_EQ(strlen("/m/F/lib/a.jar:/m/F/b.jar"), command.classPathLength);

  static InProcessLists lists;
  buildInProcessLists(&command, &lists);
  EXPECT_EQ((std::vector<std::string>{xmx, xms, lso1, lso2}),
            listOf(lists.jvmOptions, lists.jvmOptionCount));
  EXPECT_EQ((std::vector<std::string>{a, b}), listOf(lists.classPath, lists.classPathCount));
  EXPECT_EQ((std::vector<std::string>{props, extra, user}),
            listOf(lists.appArgs, lists.appArgCount));
}

TEST_F(JavaCommandRecord, AnEntryTooLongForTheInProcessBlockStaysInTheVectorOnly) {
  std::string fits = "/m/" + std::string(IN_PROCESS_ENTRY_SIZE - 4, 'f');  // 999 characters
  std::string tooLong = "/m/" + std::string(IN_PROCESS_ENTRY_SIZE - 3, 'l');
  char main[] = "M", props[] = "P";
  command.program = "java";
  command.mainClass = main;
  command.propertiesFile = props;
  addEntry(&fits[0]);
  addEntry(&tooLong[0]);
  EXPECT_EQ("-cp", vectorOf(command)[1]);
  EXPECT_EQ(fits + ":" + tooLong, vectorOf(command)[2]);
  static InProcessLists lists;
  buildInProcessLists(&command, &lists);
  EXPECT_EQ(std::vector<std::string>{fits}, listOf(lists.classPath, lists.classPathCount));
}

TEST_F(JavaCommandRecord, TheVectorEndsAtItsLastSlotAndAtAMissingMainClass) {
  static char arg[] = "a";
  static char over[] = "over";
  char props[] = "P", option[] = "-Da";
  command.program = "java";
  command.propertiesFile = props;
  addJvmOption(&command, option);
  // program, option, "-cp", text, main class, properties file: 6 elements.
  for (int i = 0; i < LAUNCH_SLOTS - 1 - 6; i++) ASSERT_TRUE(addAppArg(&command, arg, "extra argument"));
  EXPECT_FALSE(hasVectorRoom(&command));
  Printed p = capture([&] { EXPECT_FALSE(addAppArg(&command, over, "extra argument")); });
  EXPECT_NE(std::string::npos,
            p.out.find("[Extractor] Launch vector full (500 slots): extra argument 'over' not passed on\n"));

  // No main class (a compatibility test with an old launch file): the
  // vector ends in its place.
  EXPECT_EQ((std::vector<std::string>{"java", "-cp", "", "-Da"}), vectorOf(command));
  char main[] = "M";
  command.mainClass = main;
  std::vector<std::string> full = vectorOf(command);
  ASSERT_EQ((size_t)LAUNCH_SLOTS - 1, full.size());
  EXPECT_EQ("M", full[4]);
  EXPECT_EQ("a", full.back());
}

}  // namespace
