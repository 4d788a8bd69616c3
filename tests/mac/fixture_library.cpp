// A small shared library for the loader tests: a bundle executable that
// loads, and a "libjvm" without JNI_CreateJavaVM.
extern "C" int macFixtureLibraryMarker() { return 42; }
