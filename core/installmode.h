// Who may write what an install makes: the install mode, and the umask a
// child of the install gets from it.
#pragma once

#include <sys/types.h>

// An install for all users (in /opt) is shared by every user's updater, so
// its folders and programs are open to all (777); an install in the user's
// home gives group and others no write (755). locateSharedDirectory sets
// it; until then it is the shared form.
void setInstallForAllUsers(bool allUsers);
bool isInstallForAllUsers();
// 0777 or 0755, by the setting above: the mode of the install's folders and
// of the programs it writes (the LZMA tool, java, the splash image).
mode_t installMode();

// The mode a new file keeps from its creation (the log file, the launch
// properties file): 0666 less the umask for an install for all users, else
// 0644, which gives group and others no write whatever the umask.
mode_t newFileMode();

// The umask a child of the install runs with, from the one the process
// was started with: in an install in the home it gives group and others
// no write, whatever the wrapper's own. Async-signal-safe.
mode_t childUmask(mode_t inherited);
