// The units of core/, lowest first, one line each. A unit includes and
// calls only units on the lines above its own, never one below, so no two
// units call each other and each can be read and tested with those above
// it alone (tools/layers.py checks it, the ctest core_layers runs it).
//
//   platform     the platform switch (WRAPPER_MAC); a header alone
//   macsystem    the macOS system: system log, file manager's move, environment, own path (core_mac)
//   installmode  who may write what an install makes: install mode, new file mode, a child's umask
//   clock        the wall clock in milliseconds, and sleeping
//   log          the messages of a run: log file, standard output, system log
//   text         heap strings and small text helpers
//   codecs       hexadecimal and base64
//   paths        building and reading paths (the parent folder among them), the program's own path
//   spawner      child processes: the one spawn-and-wait, PATH lookup, shell output
//   files        files and folders: chmod through the spawner, copies, sibling temps, syncs, held entries
//   appfolders   the shared directory, app folder names, the newest app folder
//   commit       a component takes its name: doRename, this run's held temp folders, the sweep
//   logfile      the run's log file in the master folder's logs folder
//
// Words used throughout (the README's first section tells them too):
// updater (FH), master folder, app folder, temp folder, Tail and Params
// sections, p2 archive, launch file, LSO file, launch properties.
#pragma once
