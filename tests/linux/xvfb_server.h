// Linking xvfb_server.cpp into a test program gives it a private X server:
// before the first test an Xvfb (1024x768, depth 24) is started on a
// display number that the server picks itself, and DISPLAY points at it.
// The server ends with the test process.
#pragma once

// ":N" of the running server.
const char* testDisplay();
