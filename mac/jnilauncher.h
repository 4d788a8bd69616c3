// Runs a Java main class inside this process through a JRE's libjvm and
// the JNI Invocation API. One Java virtual machine per process: call
// launchJavaJNI once, then end the process.
#pragma once

// Creates the virtual machine on the calling thread (never the main
// thread in the macOS programs), calls mainClass's static main(String[])
// with the arguments and shuts the machine down when main returns.
// 0 after main was called, also when it threw; 1 when libjvm cannot be
// loaded or has no JNI_CreateJavaVM, the machine cannot be created, or the
// class or its static main(String[]) is not found. The lists are borrowed.
// At most 100 options are passed (the class path option included); further
// ones are left out with a log line.
int launchJavaJNI(const char* mainClass, const char* jreFolder, int jvmOptionCount, const char* const* jvmOptions,
                  int classPathCount, const char* const* classPath, int argCount, const char* const* args);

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
