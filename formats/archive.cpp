#include "formats/archive.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/codecs.h"
#include "core/files.h"
#include "core/log.h"
#include "core/paths.h"
#include "core/spawner.h"
#include "formats/mixed.h"
#include "formats/streamutils.h"

enum {
  PATH_SIZE = 5000,
  SIGNATURE_HEX_SIZE = 8192,
  SIGNATURE_RECHECK_HEX_SIZE = 4096,
  HASH_BUFFER_SIZE = 50000,
  SPECIAL_PREFIX_LENGTH = 13,
};

// Entry data are copied through this buffer. A nested archive is extracted
// only after the outer entry's data are written, so one buffer serves all.
static char copyBuffer[256 * 1024];

static const char* const STARS71 =
    "***********************************************************************\n";

// True when one of the '/'-separated components of `path` is "..".
static bool leavesTargetFolder(const char* path) {
  const char* component = path;
  for (;;) {
    const char* end = strchr(component, '/');
    size_t length = end ? (size_t)(end - component) : strlen(component);
    if (length == 2 && component[0] == '.' && component[1] == '.') return true;
    if (!end) return false;
    component = end + 1;
  }
}

// True when a component of `path` below `targetFolder` (each folder that a
// '/' closes, and the last one) is a symbolic link. Folders are writable by
// other users, so a link planted there must never redirect a write or a
// mode change. The target folder itself is not examined.
static bool passesThroughLink(const char* targetFolder, const char* path) {
  char prefix[PATH_SIZE];
  char full[PATH_SIZE];
  size_t length = strlen(path);
  if (length >= sizeof(prefix)) return false;
  for (size_t i = 0; i <= length; i++) {
    if (path[i] != '/' && path[i] != 0) continue;
    if (i == 0 || path[i - 1] == '/') continue;  // an empty component
    memcpy(prefix, path, i);
    prefix[i] = 0;
    setPath(full, targetFolder, prefix);
    struct stat st;
    if (lstat(full, &st) == 0 && S_ISLNK(st.st_mode)) return true;
  }
  return false;
}

// Opens `path` below `targetFolder` for writing (created or truncated, as
// fopen "wb" does) without following a symbolic link at any component below
// the target, so a link planted between the check and the open cannot
// redirect the write either. NULL with errno set when the open fails; errno
// ELOOP means a component is a link. A new file is for the owner alone
// until the mode of an extracted file is set, so no descriptor opened
// meanwhile can write to it.
static FILE* openBelowTarget(const char* targetFolder, const char* path) {
  const char* base = targetFolder[0] ? targetFolder : (path[0] == '/' ? "/" : ".");
  int dir = open(base, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return NULL;
  char component[PATH_SIZE];
  const char* rest = path;
  for (;;) {
    while (*rest == '/') rest++;
    const char* end = strchr(rest, '/');
    if (!end) break;
    size_t length = (size_t)(end - rest);
    if (length >= sizeof(component)) length = sizeof(component) - 1;
    memcpy(component, rest, length);
    component[length] = 0;
    int next = openat(dir, component, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    int saved = errno;
    // A link in a folder's place fails as "not a folder": it is a link all
    // the same, and is refused as one.
    struct stat st;
    if (next < 0 && fstatat(dir, component, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) saved = ELOOP;
    close(dir);
    if (next < 0) {
      errno = saved;
      return NULL;
    }
    dir = next;
    rest = end;
  }
  int fd = -1;
  if (*rest == 0)
    errno = EISDIR;  // the path names a folder
  else
    fd = openat(dir, rest, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  int saved = errno;
  close(dir);
  if (fd < 0) {
    errno = saved;
    return NULL;
  }
  FILE* stream = fdopen(fd, "wb");
  if (!stream) close(fd);
  return stream;
}

static void refuseLinkedEntry(const char* entryPath) {
  logMessage("[ExtractArchiveFile] Refusing %s: the path leads through a symbolic link\n", entryPath);
}

// True when target + '/' + path + extra (and the NUL) fits a path buffer.
static bool fitsPathBuffer(const char* target, const char* path, const char* extra) {
  size_t length = strlen(target);
  size_t separator = (length > 0 && target[length - 1] != '/') ? 1 : 0;
  return length + separator + strlen(path) + strlen(extra) + 1 <= PATH_SIZE;
}

static bool endsWith(const char* text, const char* suffix) {
  size_t a = strlen(text), b = strlen(suffix);
  return a >= b && memcmp(text + a - b, suffix, b) == 0;
}

// Reads `length` data bytes and drops them; ends the process when the
// stream ends first.
static void skipEntryData(FILE* stream, const char* entryPath, long length) {
  long done = 0;
  while (done < length) {
    long want = length - done;
    size_t chunk = want < (long)sizeof(copyBuffer) ? (size_t)want : sizeof(copyBuffer);
    size_t got = fread(copyBuffer, 1, chunk, stream);
    done += (long)got;
    if (got < chunk) {
      logMessage("\t[ExtractArchiveFile] *************************** Unable to read til end of archive file %s (%ld of %ld)\n",
                 entryPath, done, length);
      endProcess(1);
    }
  }
}

// The system's own words for why outPath could not be written ("No space
// left on device", ...).
static void reportWriteError(const char* outPath, int error) {
  logMessage("\t[ExtractArchiveFile] Writing %s failed: %s\n", outPath, strerror(error));
}

static void copyEntryData(FILE* stream, FILE* out, const char* outPath, const char* entryPath,
                          long length) {
  long done = 0;
  while (done < length) {
    long want = length - done;
    size_t chunk = want < (long)sizeof(copyBuffer) ? (size_t)want : sizeof(copyBuffer);
    size_t got = fread(copyBuffer, 1, chunk, stream);
    if (got > 0 && fwrite(copyBuffer, 1, got, out) != got) {
      int error = errno;
      logMessage("\t[ExtractArchiveFile] *************************** Unable to write to target file\n");
      reportWriteError(outPath, error);
      endProcess(1);
    }
    done += (long)got;
    if (got < chunk) {
      logMessage("\t[ExtractArchiveFile] *************************** Unable to read til end of archive file %s (%ld of %ld)\n",
                 entryPath, done, length);
      endProcess(1);
    }
  }
}

// Creates every folder that a '/' of the entry path closes, outermost first.
static void makeParentFolders(const char* targetFolder, const char* entryPath) {
  char prefix[1024];
  char folder[PATH_SIZE];
  for (size_t i = 0; entryPath[i] != 0; i++) {
    if (entryPath[i] != '/') continue;
    if (i >= sizeof(prefix)) break;  // entry paths are shorter than 1024 bytes
    memcpy(prefix, entryPath, i);
    prefix[i] = 0;
    setPath(folder, targetFolder, prefix);
    if (makeDir(folder) != 0) {
      logMessage("\t[ExtractArchiveFile] Unable to create folder %s: %s\n", folder, strerror(errno));
    }
  }
}

// The tool's result: its exit code, or -1 when it could not be started.
static int runTool(const char* program, const char* first, const char* second, const char* third) {
  Spawner spawner = createSpawner();
  setSpawnerExe(spawner, program);
  if (first) addSpawnerArg(spawner, first);
  addSpawnerArg(spawner, second);
  addSpawnerArg(spawner, third);
  int result = runSpawnerAndWait(spawner);
  deleteSpawner(spawner);
  return result;
}

// Reads the entry's type field. False when it is empty: no more entries.
static bool readEntryType(FILE* stream, long* type) {
  char* typeText = readString(stream, "Archive File Type", 1024);
  if (!typeText || typeText[0] == 0) {
    free(typeText);
    return false;
  }
  *type = atol(typeText);
  free(typeText);
  return true;
}

// The name the entry's data are written under: its path, with ".p2" for a
// pack200 entry.
static void entryOutputName(char* outName, const char* entryPath, long type) {
  strcpy(outName, entryPath);
  if (type == 2) strcat(outName, ".p2");
}

// True when the entry may be written: its path stays inside the target
// folder and every path it writes (the file, the pack200 file, an LZMA
// result) lies below the target without passing through a link. A refused
// entry's data are passed over; a path too long for the buffers ends the
// process.
static bool admitEntry(const char* lzmaTool, const char* targetFolder, FILE* stream, const char* entryPath,
                       long type) {
  if (leavesTargetFolder(entryPath)) {
    logMessage("[ExtractArchiveFile] Refusing %s: the path leads out of the target folder\n", entryPath);
    if (type != 1) skipEntryData(stream, entryPath, readInt(stream, "Archive File Length"));
    return false;
  }
  if (!fitsPathBuffer(targetFolder, entryPath, ".p2")) {
    logMessage("\t[ExtractArchiveFile] *************************** Unable to extract archive file %s, the output path is too long\n",
               entryPath);
    endProcess(1);
  }
  char outName[PATH_SIZE];
  entryOutputName(outName, entryPath, type);
  char decompressedName[PATH_SIZE];
  strcpy(decompressedName, entryPath);
  bool compressed = lzmaTool && endsWith(entryPath, ".l2");
  if (compressed) decompressedName[strlen(decompressedName) - 3] = 0;
  if (passesThroughLink(targetFolder, outName) || passesThroughLink(targetFolder, entryPath) ||
      (compressed && passesThroughLink(targetFolder, decompressedName))) {
    refuseLinkedEntry(entryPath);
    if (type != 1) skipEntryData(stream, entryPath, readInt(stream, "Archive File Length"));
    return false;
  }
  return true;
}

static void makeFolderEntry(const char* outPath) {
  if (makeDir(outPath) != 0) {
    logMessage("\t[ExtractArchiveFile] Unable to create folder %s: %s\n", outPath, strerror(errno));
  } else {
    logMessage("\t[ExtractArchiveFile] Created folder %s\n", outPath);
  }
}

// At the signature block: records its "Signature Length" and hands over
// (or drops) its "Signature Hex", and returns true. Any other special block
// is an ordinary file.
static bool readSignatureBlock(FILE* stream, const char* entryPath, long* signedLength, char** signatureText) {
  if (strncmp(entryPath, SPECIAL_BLOCK_PREFIX, SPECIAL_PREFIX_LENGTH) != 0) return false;
  logMessage("[ExtractArchiveFile] Found special block %s\n", entryPath);
  const char* rest = entryPath + SPECIAL_PREFIX_LENGTH;
  if (strcmp(rest, "DigitalSignature1") != 0) return false;
  logMessage("[ExtractArchiveFile] Found signature block %s\n", rest);
  *signedLength = readInt(stream, "Signature Length");
  char* hex = readString(stream, "Signature Hex", SIGNATURE_HEX_SIZE);
  if (signatureText)
    *signatureText = hex;
  else
    free(hex);
  return true;
}

// Writes the entry's `length` data bytes to outPath (outName below the
// target) and gives the file mode 755. False when a link planted since the
// admission refuses the open; then the data are passed over. Any failure
// to write ends the process.
static bool writeEntryFile(const char* targetFolder, FILE* stream, const char* entryPath, const char* outName,
                           const char* outPath, long length) {
  FILE* out = openBelowTarget(targetFolder, outName);
  int openError = errno;
  if (!out && errno == ELOOP) {
    // A link planted since the check above.
    refuseLinkedEntry(entryPath);
    skipEntryData(stream, entryPath, length);
    return false;
  }
  logMessage("\t[ExtractArchiveFile] Extracting to %s\n", outPath);
  if (!out) {
    logMessage("\t[ExtractArchiveFile] *************************** Unable to extract archive file %s (%ld), unable to open file for writing: %s\n",
               entryPath, length, strerror(openError));
    endProcess(1);
  }
  copyEntryData(stream, out, outPath, entryPath, length);
  bool flushed = fflush(out) == 0;
  int error = flushed ? 0 : errno;
  bool closed = fclose(out) == 0;
  if (flushed && !closed) error = errno;
  if (!closed || !flushed) {
    logMessage("\t[ExtractArchiveFile] *************************** Unable to write to target file\n");
    reportWriteError(outPath, error);
    endProcess(1);
  }
  if (passesThroughLink(targetFolder, outName))
    refuseLinkedEntry(entryPath);  // the file is written; its mode stays
  else
    chmodR755(outPath);
  return true;
}

// Unpacks the pack200 file outPath to unpackPath and removes it; ends the
// process when unpack200 leaves nothing there.
static void unpackEntry(const char* unpack200, const char* outPath, const char* unpackPath) {
  if (unpack200) runTool(unpack200, NULL, outPath, unpackPath);
  if (!unpack200 || !doesFileExist(unpackPath)) {
    logMessage("\t[ExtractArchiveFile] ERROR: unpack200 (%s) does not exist!\n", unpackPath);
    endProcess(101);
  }
  remove(outPath);
}

// Decompresses the ".l2" file outPath beside itself and removes it;
// outPath becomes the decompressed file's path. A failed tool ends the
// process, and nothing of its output stays.
static void decompressEntry(const char* lzmaTool, const char* targetFolder, char* outPath) {
  logMessage("\t[ExtractArchiveFile] Requires un-LZMA\n");
  char packedPath[PATH_SIZE];
  strcpy(packedPath, outPath);
  outPath[strlen(outPath) - 3] = 0;
  logMessage("\t[ExtractArchiveFile] Created outpath %s and spawning\n", outPath);
  int result = runTool(lzmaTool, "d", packedPath, outPath);
  if (result != 0) {
    // What it left is a part at best: nothing may read it.
    logMessage("\t[ExtractArchiveFile] *************************** The LZMA tool failed on %s (result %d)\n",
               packedPath, result);
    if (isFileSystemFull(targetFolder))
      logMessage("\t[ExtractArchiveFile] Writing %s failed: %s\n", outPath, strerror(ENOSPC));
    remove(outPath);
    remove(packedPath);
    endProcess(1);
  }
  remove(packedPath);
  logMessage("\t[ExtractArchiveFile] Finished decompressing\n");
}

static void extractNestedArchive(const char* unpack200, const char* archivePath, const char* targetFolder,
                                 Rsa_key* key) {
  logMessage("\t[ExtractArchiveFile] Starting un-p2Archiving\n");
  extractArchive(unpack200, archivePath, targetFolder, key);
  logMessage("\t[ExtractArchiveFile] Finished un-archiving\n");
}

// Everything of one entry after its type and path: the handler's result.
static int extractEntry(const char* lzmaTool, const char* unpack200, const char* targetFolder, FILE* stream,
                        const char* entryPath, long type, long* signedLength, char** signatureText,
                        Rsa_key* key) {
  if (!admitEntry(lzmaTool, targetFolder, stream, entryPath, type)) return 0;
  char outName[PATH_SIZE];
  entryOutputName(outName, entryPath, type);
  char outPath[PATH_SIZE];
  char unpackPath[PATH_SIZE];
  setPath(unpackPath, targetFolder, entryPath);
  setPath(outPath, targetFolder, outName);
  makeParentFolders(targetFolder, entryPath);

  if (type == 1) {
    makeFolderEntry(outPath);
    return 0;
  }
  long length = readInt(stream, "Archive File Length");
  if (readSignatureBlock(stream, entryPath, signedLength, signatureText)) return -1;
  if (!writeEntryFile(targetFolder, stream, entryPath, outName, outPath, length)) return 0;
  if (type == 2) {
    unpackEntry(unpack200, outPath, unpackPath);
    strcpy(outPath, unpackPath);
  }

  if (!lzmaTool) return 0;
  if (strlen(outPath) <= 3) {
    logMessage("\t[ExtractArchiveFile] Path to file too short to check for LZMA\n");
    return 0;
  }
  if (endsWith(outPath, ".l2")) decompressEntry(lzmaTool, targetFolder, outPath);
  if (endsWith(outPath, ".p2")) extractNestedArchive(unpack200, outPath, targetFolder, key);
  return 0;
}

int extractArchiveFileCheckSignature(const char* lzmaTool, const char* unpack200, const char* targetFolder,
                                     FILE* stream, long* signedLength, char** signatureText, Rsa_key* key) {
  long ownSignedLength = -1;
  if (!signedLength) signedLength = &ownSignedLength;
  if (*signedLength != -1) return -1;

  long type = 0;
  if (!readEntryType(stream, &type)) return -1;
  char* entryPath = readString(stream, "Archive File Path", 1024);
  if (!entryPath) return -1;  // out of memory
  toNativePath(entryPath);
  logMessage("[ExtractArchiveFile] Extracting %s (::%ld)\n", entryPath, type);

  int result = extractEntry(lzmaTool, unpack200, targetFolder, stream, entryPath, type, signedLength,
                            signatureText, key);
  free(entryPath);
  return result;
}

int extractArchiveFileIgnoreSignature(const char* lzmaTool, const char* unpack200, const char* targetFolder,
                                      FILE* stream, Rsa_key* key) {
  long signedLength = -1;
  return extractArchiveFileCheckSignature(lzmaTool, unpack200, targetFolder, stream, &signedLength, NULL, key);
}

// The checking pass: walks the entries from the archive's start as the
// handler reads them, creating nothing, up to the end or the signature
// block. True when a block was found; then its offset and fields are set.
static bool findSignatureBlock(FILE* archive, long* blockOffset, long* signedLength, char** signatureHex) {
  for (;;) {
    long offset = ftell(archive);
    char* typeText = readString(archive, "Archive File Type", 1024);
    if (!typeText || typeText[0] == 0) {
      free(typeText);
      return false;
    }
    long type = atol(typeText);
    free(typeText);
    char* entryPath = readString(archive, "Archive File Path", 1024);
    if (!entryPath) return false;  // out of memory
    if (type != 1) {
      long length = readInt(archive, "Archive File Length");
      if (strcmp(entryPath, SIGNATURE_BLOCK_NAME) == 0) {
        *blockOffset = offset;
        *signedLength = readInt(archive, "Signature Length");
        *signatureHex = readString(archive, "Signature Hex", SIGNATURE_HEX_SIZE);
        free(entryPath);
        if (!*signatureHex) *signatureHex = (char*)calloc(1, 1);
        return true;
      }
      skipEntryData(archive, entryPath, length);
    }
    free(entryPath);
  }
}

// Re-reads the signature block at its recorded offset, hashes the bytes in
// front of it and checks the signature. True only for a valid signature of
// a block that stands where it says.
static bool checkSignature(FILE* archive, long blockOffset, long signedLength, const char* signatureHex,
                           Rsa_key* key) {
  logMessage("[ExtractArchive] Pre-Alloc\n");
  unsigned char* buffer = (unsigned char*)malloc(HASH_BUFFER_SIZE);
  logMessage("[ExtractArchive] Post-Alloc\n");
  if (!buffer) return false;

  bool inPlace = true;
  char* asbName;
  long recheckLength;
  char* recheckHex;
  if (signedLength >= 0 && fseek(archive, signedLength, SEEK_SET) == 0) {
    readInt(archive, "Signature Check File Type");
    asbName = readString(archive, "Signature Check ASB name", 1024);
    readInt(archive, "ASB Length");
    recheckLength = readInt(archive, "Signature Length");
    recheckHex = readString(archive, "Signature Hex", SIGNATURE_RECHECK_HEX_SIZE);
  } else {
    // No such offset: nothing to re-read.
    asbName = (char*)calloc(1, 1);
    recheckLength = -1;
    recheckHex = (char*)calloc(1, 1);
  }
  if (!asbName || strcmp(asbName, SIGNATURE_BLOCK_NAME) != 0) {
    logMessage("[ExtractArchive] Archive INVALID.  Archive signature did not match place in file (asb name mismatch)\n");
    inPlace = false;
  }
  if (recheckLength != signedLength || blockOffset != signedLength) {
    logMessage("[ExtractArchive] Archive INVALID.  Archive signature did not match place in file (len mismatch)\n");
    inPlace = false;
  }
  if (!recheckHex || !signatureHex || strcmp(recheckHex, signatureHex) != 0) {
    logMessage("[ExtractArchive] Archive INVALID.  Archive signature did not match place in file (sig mismatch)\n");
    inPlace = false;
  }

  const char* hex = recheckHex ? recheckHex : "";
  int capacity = (int)(strlen(hex) / 2 + 2);
  unsigned char* signature = (unsigned char*)calloc((size_t)capacity, 1);
  int signatureLength = signature ? hexToBytes(signature, capacity, hex) : 0;
  logMessage("[ExtractArchive] Produced a signature of length %d\n", signatureLength);

  logMessage("[ExtractArchive] Starting hash...\n");
  Hash_state state;
  initHash(&state);
  logMessage("[ExtractArchive] Seeking to start of data...\n");
  fflush(archive);
  if (fseek(archive, 0, SEEK_SET) != 0)
    logMessage("[ExtractArchive] fseek() Error?!\n");
  else
    logMessage("[ExtractArhive] At start of file.\n");
  long remaining = signedLength;
  while (remaining > 0) {
    size_t chunk = remaining < HASH_BUFFER_SIZE ? (size_t)remaining : (size_t)HASH_BUFFER_SIZE;
    size_t got = fread(buffer, 1, chunk, archive);
    if (got == 0) break;  // the file is shorter than the signed length
    updateHash(&state, buffer, (int32_t)got);
    remaining -= (long)got;
  }
  logMessage("[ExtractArchive] Completed hash\n");
  unsigned char* digest = doFinal(&state);
  bool valid = false;
  if (digest) {
    char digestHex[65];
    bytesToHex(digestHex, digest, 32);
    logMessage("[ExtractArchive] Produced hash: %s\n", digestHex);
    valid = signature && verifySignature(signature, signatureLength, digest, key);
  }
  free(digest);
  free(signature);
  free(asbName);
  free(recheckHex);
  free(buffer);
  return valid && inPlace;
}

static int rejectedArchives = 0;

int rejectedArchiveCount() { return rejectedArchives; }

int extractArchive(const char* unpack200, const char* archivePath, const char* targetFolder, Rsa_key* key) {
  logMessage("[ExtractArchive] Extracting archive %s into %s\n", archivePath, targetFolder);
  FILE* archive = fopen(archivePath, "rb");
  if (!archive) {
    logMessage("[ExtractArchive] Failed to extract archive - couldn't open file %s\n", archivePath);
    endProcess(1);
  }

  long blockOffset = -1, signedLength = -1;
  char* signatureHex = NULL;
  bool signedArchive = findSignatureBlock(archive, &blockOffset, &signedLength, &signatureHex);
  bool accepted;
  if (!signedArchive)
    accepted = key == NULL;
  else
    accepted = checkSignature(archive, blockOffset, signedLength, signatureHex, key);
  free(signatureHex);

  if (accepted) {
    if (signedArchive) logMessage("[ExtractArchive] Archive signature verified.\n");
    fseek(archive, 0, SEEK_SET);
    long entrySignedLength = -1;
    char* entrySignature = NULL;
    while (extractArchiveFileCheckSignature(NULL, unpack200, targetFolder, archive, &entrySignedLength,
                                            &entrySignature, key) == 0) {
    }
    free(entrySignature);
    logMessage("[ExtractArchive] Done extracting archive.\n");
  } else {
    logMessage("%s", STARS71);
    logMessage("[ExtractArchive] ERROR - unable to verify signature of hash of archive.\n");
    logMessage("[ExtractArchive] Skelvane will disregard this update.\n");
    // Nothing of it was written (the check comes first), and what else the
    // target holds is the caller's: the start-up flow removes a rejected
    // component's temp folder itself once it no longer needs it.
    rejectedArchives++;
    logMessage("%s", STARS71);
  }
  fclose(archive);
  remove(archivePath);
  return 0;
}
