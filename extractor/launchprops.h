// The launch properties file handed to the Java side, and the LSO file of
// JVM options that the Java side leaves for a JRE folder.
#pragma once

#include <stddef.h>

struct JavaCommand;

// Room a launch adds to the run's properties.
enum { LAUNCH_PROPS_EXTRA = 200000 };

// Adds a static ("skstat_") or dynamic ("skdyna_") property when the block
// of `capacity` bytes has room for it; otherwise logs a line and leaves the
// block unchanged. True when the property was added.
bool addPropertyChecked(char* block, size_t capacity, bool isStatic, const char* name,
                        const char* value);

// dest (PATH_SIZE bytes) = folder + "/SKLaunchProperties-<ms>-<entries>".
char* makeLaunchPropertiesFile(char* dest, const char* folder);

// A new block of propsLen(props) + LAUNCH_PROPS_EXTRA bytes: a copy of the
// run's properties with the launch-time properties appended. Its capacity
// is stored in *capacity.
char* createLaunchProperties(const char* props, const char* tailUpdateUrl,
                                      const char* dynamicUpdateUrl, const char* appFolder,
                                      const char* jre, const char* launchedFrom, size_t* capacity);

// Adds the LSO file's options to the block and, while the launch vector
// has room, to the command's JVM options; an option left out is freed.
// No path (NULL) means no LSO file.
void readLSOFile(const char* lsoPath, char* block, size_t capacity, JavaCommand* command);

// Names and writes the launch properties file into appFolder; the path is
// left in pathBuffer (PATH_SIZE bytes). Ends the process with 99 when no
// file can be opened after the retries, or when the write falls short.
void writeLaunchPropertiesFile(const char* block, const char* appFolder, char* pathBuffer);
