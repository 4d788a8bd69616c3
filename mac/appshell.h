// The Cocoa application shell: the open-URL Apple-event handler and the
// application menu. Called on the main thread, except getRequestedURL.
#pragma once

// Makes the one URL handler and registers it for open-URL events; before
// the event loop runs.
void registerOSXEventListener();
// The URL of the last open-URL event the main thread has handled, or NULL;
// logged. Not a copy: the caller must not free it. Any thread.
char* getRequestedURL();
// The launcher's application menu: the system's "DefaultApp" nib, its
// titles formatted with the bundle name (else the process name). The
// argument is not used.
void loadOSXUINib(const char* unused);
// The wrapper's application menu: as loadOSXUINib, but the name is logged
// first and a missing "CFBundleName" stays missing.
void loadWrapperMenu();

// Cocoa protects its own state for threads only once the process has run
// an NSThread: starts one that ends at once. Before the first POSIX thread.
void becomeMultithreaded();

// Steps shared by the two menus.
// The main bundle's "CFBundleName" as UTF-8, or NULL.
const char* bundleName();
// Writes name into the titles of the application menu (the submenu of the
// main menu's first item); nothing when there is none.
void rewriteAppMenuTitles(const char* name);
