// Runs a Java main class inside this process through a JRE's libjvm and
// the JNI Invocation API. One Java virtual machine per process: call
// launchJavaJNI once, then end the process.
#pragma once

// Creates the virtual machine on the calling thread (never the main
// thread in the macOS programs), calls mainClass's static main(String[])
// with the arguments and shuts the machine down when main returns.
// 0 once the application's code has run: main was called, also when it
// threw, or the class's static initialiser failed (see
// mainEndedWithException); 1 when nothing of it ran: libjvm cannot be
// loaded or has no JNI_CreateJavaVM, the machine cannot be created, the
// class is not there (or cannot be loaded), its static main(String[]) is
// not found, or the argument array cannot be made. The lists are borrowed; the arguments are
// UTF-8 (see utf8ToUtf16). At most 100 options are passed (the class path
// option included); further ones are left out with a log line.
int launchJavaJNI(const char* mainClass, const char* jreFolder, int jvmOptionCount, const char* const* jvmOptions,
                  int classPathCount, const char* const* classPath, int argCount, const char* const* args);

// True when the application that the last launchJavaJNI ran ended with an
// uncaught exception, from main or from the class's static initialiser
// (the runtime has described it on standard error): the process should then
// end with 1, as java's does.
bool mainEndedWithException();

// Decodes the UTF-8 text into UTF-16 code units at units, which has room
// for strlen(text) of them (never more are written), and returns their
// number. Bytes that are not UTF-8 become U+FFFD, one for each maximal
// invalid subsequence, as the JDK's own decoder makes them (the three bytes
// of an encoded surrogate are one such subsequence there).
int utf8ToUtf16(const char* text, unsigned short* units);

// Opens the first libjvm that loads of jreFolder's lib/server,
// Contents/Home/lib/server and Contents/Home/jre/lib/server; NULL when
// none does.
void* loadJVMLibrary(const char* jreFolder);

// New 50,000-byte text "-Djava.class.path=" + the entries joined with ':';
// empty when count is 0 or less. An entry that would not fit is left out
// with a log line.
char* getClassPathFor(int count, const char* const* entries);

// New heap copy of the text; the caller owns it.
char* cloneString(const char* text);
