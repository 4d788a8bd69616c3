// CoreFoundation bundle stand-ins over dlopen.
#include "mac/compat/cfbundle.h"

#include <dirent.h>
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <map>
#include <string>
#include <vector>

struct CompatURL {
  std::string path;
};

struct CompatBundle {
  std::string executable;  // the executable's path
  void* handle;
};

struct CompatError {
  std::string text;
};

const CFAllocatorRef kCFAllocatorDefault = NULL;

// Every object made here lives until the process ends, as the callers
// expect: these tables (never destroyed) keep them. A folder gives one
// bundle object however often it is asked for.
static std::vector<CompatURL*>* urls = new std::vector<CompatURL*>;
static std::vector<CompatError*>* errors = new std::vector<CompatError*>;
static std::map<std::string, CompatBundle*>* bundles = new std::map<std::string, CompatBundle*>;

// Info.plist files are small; a larger one is not read.
enum { MAX_PLIST_SIZE = 1 << 20 };

CFURLRef CFURLCreateFromFileSystemRepresentation(CFAllocatorRef, const UInt8* buffer, CFIndex length, Boolean) {
  if (buffer == NULL || length <= 0) {
    return NULL;
  }
  CompatURL* url = new CompatURL;
  url->path.assign((const char*)buffer, (size_t)length);
  urls->push_back(url);
  return url;
}

static bool readSmallFile(const std::string& path, std::string* out) {
  FILE* file = fopen(path.c_str(), "rb");
  if (file == NULL) {
    return false;
  }
  char chunk[4096];
  size_t n;
  while ((n = fread(chunk, 1, sizeof chunk, file)) > 0 && out->size() < MAX_PLIST_SIZE) {
    out->append(chunk, n);
  }
  fclose(file);
  return out->size() < MAX_PLIST_SIZE;
}

// The five predefined XML entities; false for any other '&' sequence.
static bool decodeXmlText(const std::string& text, std::string* out) {
  static const char* const entities[][2] = {
      {"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}};
  for (size_t i = 0; i < text.size();) {
    if (text[i] != '&') {
      out->push_back(text[i++]);
      continue;
    }
    bool known = false;
    for (const auto& entity : entities) {
      size_t length = strlen(entity[0]);
      if (text.compare(i, length, entity[0]) == 0) {
        out->append(entity[1]);
        i += length;
        known = true;
        break;
      }
    }
    if (!known) {
      return false;
    }
  }
  return true;
}

// CFBundleExecutable of an XML property list: the <string> right after its
// <key>. Empty when the file, the key or a usable value is missing.
static std::string plistExecutable(const std::string& plistPath) {
  std::string plist;
  if (!readSmallFile(plistPath, &plist)) {
    return "";
  }
  static const char KEY[] = "<key>CFBundleExecutable</key>";
  size_t at = plist.find(KEY);
  if (at == std::string::npos) {
    return "";
  }
  at = plist.find_first_not_of(" \t\r\n", at + strlen(KEY));
  static const char OPEN[] = "<string>";
  if (at == std::string::npos || plist.compare(at, strlen(OPEN), OPEN) != 0) {
    return "";
  }
  at += strlen(OPEN);
  size_t end = plist.find("</string>", at);
  std::string name;
  if (end == std::string::npos || !decodeXmlText(plist.substr(at, end - at), &name)) {
    return "";
  }
  // A name, not a path: the executable lies in Contents/MacOS itself.
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) {
    return "";
  }
  return name;
}

// The name of the one entry of the folder; empty when it holds none or
// several.
static std::string onlyEntry(const std::string& folder) {
  DIR* dir = opendir(folder.c_str());
  if (dir == NULL) {
    return "";
  }
  std::string name;
  int count = 0;
  while (struct dirent* entry = readdir(dir)) {
    if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0) {
      continue;
    }
    name = entry->d_name;
    count++;
  }
  closedir(dir);
  return count == 1 ? name : "";
}

CFBundleRef CFBundleCreate(CFAllocatorRef, CFURLRef bundleURL) {
  if (bundleURL == NULL) {
    return NULL;
  }
  // The folder's own path, so that every spelling of it gives one bundle.
  char* real = realpath(bundleURL->path.c_str(), NULL);
  if (real == NULL) {
    return NULL;
  }
  std::string folder = real;
  free(real);
  struct stat info;
  if (stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    return NULL;
  }
  std::string contents = folder + "/Contents";
  std::string name = plistExecutable(contents + "/Info.plist");
  if (name.empty()) {
    name = onlyEntry(contents + "/MacOS");
  }
  if (name.empty()) {
    return NULL;
  }
  std::string executable = contents + "/MacOS/" + name;
  CompatBundle*& bundle = (*bundles)[executable];
  if (bundle == NULL) {
    bundle = new CompatBundle;
    bundle->executable = executable;
    bundle->handle = NULL;
  }
  return bundle;
}

Boolean CFBundleLoadExecutableAndReturnError(CFBundleRef bundle, CFErrorRef* error) {
  if (error != NULL) {
    *error = NULL;
  }
  std::string failure = "no bundle";
  if (bundle != NULL) {
    // dlopen counts its openings: a second load keeps the first.
    bundle->handle = dlopen(bundle->executable.c_str(), RTLD_LAZY | RTLD_LOCAL);
    if (bundle->handle != NULL) {
      return 1;
    }
    const char* text = dlerror();
    failure = text != NULL ? text : bundle->executable + ": cannot be loaded";
  }
  if (error != NULL) {
    *error = new CompatError{failure};
    errors->push_back(*error);
  }
  return 0;
}

const char* compatErrorText(CFErrorRef error) { return error != NULL ? error->text.c_str() : ""; }
