// Stand-in for a JDK's darwin/jni_md.h: the configure check of the Apple branch only asks that it exists.
