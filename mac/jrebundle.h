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

// Makes the bundle's layout from nothing in the empty folder bundleFolder:
// Contents/Home a link to aliasPath, Contents/MacOS/JavaAppletPlugin a link
// to aliasPath/lib/libnpjp2.dylib, and Contents/Info.plist naming that
// executable. For a JRE that arrives as a plain home (bin, lib, ... at its
// top), which becomes the JRE folder itself, and for a bundle made again.
// False, with a line, when an entry could not be made.
bool makeOSXBundleLinks(const char* bundleFolder, const char* aliasPath);

// When the JRE folder jreFolder (an entry of masterFolder) is whole (a
// regular bin/java) and its bundle jreFolder + ".plugin" is missing, as a
// run ended between the two renames leaves them, makes the bundle again in
// a temp folder of masterFolder and renames it into place. Nothing when the
// bundle exists or the folder is not whole.
void restoreOSXBundle(const char* masterFolder, const char* jreFolder);

// Loads the bundle's executable into the process for its lifetime. Only
// logs its failures.
void loadOSXBundle(char* bundlePath);
