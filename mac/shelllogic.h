// The Cocoa-free part of the application shell: the hand-over of the last
// open-URL request between the main thread and the run thread, and the
// rewrite of the application menu's titles, and the application menu made
// where the system has no menu to load.
#pragma once

// Makes a new heap copy of text (with its NUL) the value of *slot. The
// block held before is never freed, so a pointer that another thread has
// loaded stays valid. The store is atomic with respect to loadRequestedURL.
void storeRequestedURL(char** slot, const char* text);
// The value of *slot (NULL until the first store); not a copy.
char* loadRequestedURL(char** slot);

// A new heap block holding title with each "%@" replaced by name ("(null)"
// when name is NULL) and each "%%" by "%". Any other "%" sequence stays as
// it is: a title is never used as a format.
char* allocMenuTitle(const char* title, const char* name);

// One item of the application menu that the programs make themselves.
struct AppMenuEntry {
  const char* title;   // "%@" stands for the application's name; NULL: a separator
  const char* action;  // the application's standard action, as a selector name
  const char* key;     // the key equivalent (with Command), "" for none
  bool withOption;     // Option besides Command
};
// About, Hide, Hide Others, Show All and Quit, with separators, in order.
extern const AppMenuEntry appMenuEntries[];
extern const int appMenuEntryCount;
