// The commit of a component: a temp folder takes its app folder name whole
// or not at all; the temp folders this run holds, removed at its end; the
// sweep of what ended runs left in the master folder.
#pragma once

// Gives a folder its final name. When the name is already taken by a
// folder (the same component, installed whole by another run), `from` is
// removed and nothing else is tried. Otherwise its files and folders are
// brought to disk first, and the folder that receives the name after the
// rename; a failed rename is retried 10 times 300 ms apart, then the tree
// is copied into `to` and, when the copy is whole, `from` is removed.
// 0 when `to` holds the component afterwards (and `from` is gone); -1 when
// it does not: `from` could not be brought to disk, or neither the rename
// nor the copy put it in place (a full disk, a file under the name). `from`
// is then left as it was, for the caller to remove.
int doRename(const char* from, const char* to);

// A temp folder that must never take its app folder name (its archive
// failed its check, or it lacks what makes the component whole): emptied
// and removed.
void discardTempFolder(const char* tempFolder);

// The temp folders this run has made and not yet renamed or discarded:
// every exit of the process, whatever ends it (exit on any thread, or
// SIGINT, SIGTERM and SIGHUP once endRunOnSignals was called), first ends
// the running child, then removes those still held, so that a failed run
// leaves none behind to fill the disk. A commit and that clean-up exclude
// each other: a temp folder is either renamed whole or removed, never both.
// Once the clean-up has begun, a thread that comes to make or commit a
// temp folder waits there for the end of the process.

// Makes the temp folder, held (core/files.h) and in the list: 0, or -1
// with errno set when it cannot be made.
int makeHeldTempFolder(const char* tempFolder);
// Gives a held temp folder its final name with doRename and takes it off
// the list: true when `finalFolder` holds the component afterwards. False
// when it did not take the name; it is then still held, for the caller to
// discard.
bool commitTempFolder(const char* tempFolder, const char* finalFolder);
// The exit-time clean-up itself: ends the running child, then removes the
// held temp folders; from then on no other thread makes or commits one.
void removeHeldTempFolders();

// Removes what runs that have ended left behind in the master folder: the
// temp folders that no live run holds, and the copy temps of the bin folder
// of each app folder (a java copy cut short). Never what a live run holds.
void removeDeadTemps(const char* master);
