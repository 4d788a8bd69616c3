// The wrapper's entry (`run`) and the script runner driven by runner.cfg.
#pragma once

// The argument count and vector as main received them.
extern int argc;
extern char** argv;
// What main returns once run returns; only the script runner sets it.
extern int returnCode;

// The body of the wrapper; a thread entry on platforms that need one.
void* run(void* unused);
// The part of run after the start-up flow: the runner.cfg launcher.
void runScriptRunner();
