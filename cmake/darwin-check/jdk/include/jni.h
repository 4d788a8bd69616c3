// Stand-in for a JDK's jni.h: the configure check of the Apple branch only asks that it exists.
