// Stand-ins, off Apple, for the few CoreFoundation bundle calls the macOS
// programs make (GNUstep has no CoreFoundation). A bundle is a folder whose
// Contents/MacOS holds its executable; loading it opens that executable
// with dlopen. Objects are never released: the callers keep them for the
// life of the process.
#pragma once

typedef unsigned char Boolean;
typedef unsigned char UInt8;
typedef long CFIndex;
typedef const struct CompatAllocator* CFAllocatorRef;
typedef const struct CompatURL* CFURLRef;
typedef struct CompatBundle* CFBundleRef;
typedef struct CompatError* CFErrorRef;

extern const CFAllocatorRef kCFAllocatorDefault;

// A file URL of the first length bytes of buffer. NULL for an empty path.
CFURLRef CFURLCreateFromFileSystemRepresentation(CFAllocatorRef allocator, const UInt8* buffer, CFIndex length,
                                                 Boolean isDirectory);

// A bundle when the URL names a folder and its executable is known: the
// name that Contents/Info.plist gives as CFBundleExecutable or, when the
// plist names none, the one entry of Contents/MacOS. NULL otherwise.
CFBundleRef CFBundleCreate(CFAllocatorRef allocator, CFURLRef bundleURL);

// Opens the bundle's executable. True on success; on failure false, with a new error object in
// *error when error is not NULL.
Boolean CFBundleLoadExecutableAndReturnError(CFBundleRef bundle, CFErrorRef* error);

// The text of an error object (the loader's message), for diagnostics.
const char* compatErrorText(CFErrorRef error);
