// The shared directory, app folder names and the newest app folder lookup.
#pragma once

// New 5000-byte block with the shared directory for the install type.
// Ends the process with 1 when the user's home folder is unknown.
char* locateSharedDirectory(const char* installType);
// dest = master + "/Skelvane-" + name + "-" + version + "-complete".
char* makeAppFolder(char* dest, const char* master, const char* name, const char* version);
// dest = master + "/SkelvaneTemp-...-app", a name no other run uses.
char* makeAppTempFolder(char* dest, const char* master, const char* name, const char* version);
// False for a name of app folders (an App Name, a JRE name) that holds a
// '/' or is "..": it would name a folder outside the master folder.
bool isSafeComponentName(const char* name);
int checkAppFolderName(const char* folderName, const char* name);
long pickVersionFromAppFolderName(const char* folderName);
// Size of the paths joinMasterEntry builds.
enum { MASTER_ENTRY_PATH_SIZE = 5000 };
// master + "/" + name (+ "/" + sub when not NULL) into out, which holds
// MASTER_ENTRY_PATH_SIZE bytes; false when it does not fit.
bool joinMasterEntry(char* out, const char* master, const char* name, const char* sub);
// A real folder (not a link to one) of that name in the master folder.
bool isFolderOfMaster(const char* master, const char* name);
// New block with the bare entry name of the newest app folder of that name,
// or NULL. Only folders count: a file or a link under such a name is no
// installed component.
char* pickAndAllocLatestFromMaster(const char* master, const char* name);
