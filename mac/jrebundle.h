// The JRE bundle of the macOS programs: a JRE folder "...-complete" and
// beside it "...-complete.plugin", shaped like the system's Java applet
// plug-in, whose Contents/Home links to the JRE folder and whose
// Contents/MacOS/JavaAppletPlugin links to its lib/libnpjp2.dylib.
#pragma once

// Moves the home of the bundle bundlePath (ending in ".plugin") out into
// the JRE folder beside it and replaces the bundle's home and executable
// with symbolic links into that folder. Runs six shell commands in turn;
// a failing one is logged by the shell and does not stop the others.
void initOSXJRE(char* bundlePath);

// The same shaping done before anything takes its final name: the home of
// the bundle at bundlePath (a temp folder) moves into homeFolder (another
// one, made here), and the bundle's links point at aliasPath, where
// homeFolder is renamed afterwards. initOSXJRE(B) is
// initOSXJREStaged(B, A, A) with A the path of B without ".plugin".
void initOSXJREStaged(char* bundlePath, const char* homeFolder, const char* aliasPath);

// Loads the bundle's executable into the process for its lifetime. Only
// logs its failures.
void loadOSXBundle(char* bundlePath);
