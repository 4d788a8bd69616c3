// Reading the wrapper tail appended to the executable: the Params section
// (dynamic properties) and the Tail section (ten static fields), with
// everything that follows from them up to the master folder and log file.
#pragma once

struct StartupValues;

// Longest JRE name a jre_name pair may set.
enum { MAX_JRE_NAME_LENGTH = 4999 };

// Fills the tail values of v (exePath, the argument fields and prepareOnly
// must be set). Leaves v->tail open at the first archive entry. Ends the
// process with 1 when the executable cannot be read or a marker is missing.
void readWrapperTail(StartupValues* v);
