// Linking xvfb_server.cpp into a test program gives it a private X server:
// before the first test an Xvfb (1024x768, depth 24) is started on a
// display number that the server picks itself, and DISPLAY points at it.
// The server ends with the test process.
#pragma once

#include <sys/types.h>

#include <string>

// ":N" of the running server.
const char* testDisplay();

// Starts one more Xvfb like it, ended by SIGTERM when the calling thread
// ends; stores ":N" in *display. Its pid, or -1 when it did not start.
pid_t startXvfb(std::string* display);
