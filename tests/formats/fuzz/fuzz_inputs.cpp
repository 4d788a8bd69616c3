#include "fuzz_inputs.h"

#include <dirent.h>
#include <ftw.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/codecs.h"
#include "formats/archive.h"
#include "formats/markers.h"
#include "formats/streamutils.h"
#include "tests/formats/marker_reference.h"

// Public half of tests/formats/fuzz/fuzz-key.pem (SubjectPublicKeyInfo).
static const char* const kFuzzKeyHex =
    "30820122300d06092a864886f70d01010105000382010f003082010a0282010100d10533f24a5ecb415d339d9ca550788bed47990f394afa214d76d490e36994f2119beb7aa301d2bb7536c4a09c57910f809d4e128b8412c60f166971e110f578fbea7d5f448e387e1ffe402141a07552258df2e7db73d6904ced8d9a54b214e649bc7f96f5f54ac756ddaaa2ff2a1e70ecc6771e6f85c6a144e28b40190fc0908c962e96b3652d15da84f4444c4e05a1affa55cf8dec58ad584cc169d25f7eb86a086125530362b3637c0b3dee9768d935ae30fb4ac75fa5746796a277f05427ff99d54c8e303f8ad6acaa304598dc5d01d5049c99544c2ca78efd1ca1280480a5959fd628e8f66ae50da180d3930d2f4f9268a4a3a935a1b04703a0eb23ff0f0203010001";

// Plain buffers and file-level state only: an input that ends the process
// in a fuzz build leaves these functions without unwinding them.
static char workFolder[1024];
static FILE* scanStream;
static char* scanMarker;

void fuzzSetWorkFolder(const char* folder) { snprintf(workFolder, sizeof(workFolder), "%s", folder); }

void fuzzFieldReaders(const uint8_t* data, size_t size) {
  if (size < 2) return;
  int fieldSize = 2 + data[0] % 70;
  FILE* stream = fmemopen((void*)(data + 1), size - 1, "rb");
  if (!stream) return;
  // The choice of reader comes from a byte of the stream itself.
  for (;;) {
    int choice = fgetc(stream);
    if (choice == EOF) break;
    if (choice % 3 == 0) {
      char* text = readString(stream, "Fuzz", fieldSize);
      if (memchr(text, 0, (size_t)fieldSize) == NULL) abort();  // always terminated
      free(text);
    } else if (choice % 3 == 1) {
      readInt(stream, "Fuzz");
    } else {
      readBoolean(stream, "Fuzz");
    }
  }
  fclose(stream);
}

// Set while a scan runs that must return, because the byte-by-byte
// reference found the marker: a scan that ends the process then is a fault.
static bool scanMustReturn;

static void checkNoExitDuringScan() {
  if (scanMustReturn) _exit(86);
}

void fuzzMarkerScan(const uint8_t* data, size_t size) {
  static char empty[1];
  static bool exitCheckSet;
  if (!exitCheckSet) exitCheckSet = atexit(checkNoExitDuringScan) == 0;
  if (size == 0) return;
  char params[PARAMS_MARKER_LENGTH];
  const char* marker;
  int length;
  size_t start = 1;
  if (data[0] == 0) {
    initParamsMarker(params);
    marker = params;
    length = PARAMS_MARKER_LENGTH;
  } else if (data[0] == 1) {
    scanMarker = allocAndInitMarker();
    marker = scanMarker;
    length = TAIL_MARKER_LENGTH;
  } else {
    length = data[0] % 16;
    if ((size_t)length > size - 1) length = (int)(size - 1);
    marker = (const char*)data + 1;
    start += (size_t)length;
  }
  if (size > start) {
    scanStream = fmemopen((void*)(data + start), size - start, "rb");
  } else {
    scanStream = fmemopen(empty, 1, "rb");  // fmemopen needs a byte
    if (scanStream) fgetc(scanStream);
  }
  if (!scanStream) {
    fuzzCleanUpAfterExit();
    return;
  }
  // Small blocks, so that markers and partial matches fall across reads.
  int readSize = 1 + data[size - 1] % 150;
  long begin = ftell(scanStream);
  long expected = referenceScanToMarker(scanStream, marker, length);
  int nextByte = fgetc(scanStream);
  if (expected < 0) {
    // Not there: the scan ends the process (with code 1, after its line).
    clearerr(scanStream);
    fseek(scanStream, begin, SEEK_SET);
    scanToMarkerInReads(scanStream, marker, length, "Fuzz", readSize);
    abort();
  }
  scanMustReturn = true;
  for (int pass = 0; pass < 2; pass++) {
    fseek(scanStream, begin, SEEK_SET);
    long read = pass == 0 ? scanToMarkerInReads(scanStream, marker, length, "Fuzz", readSize)
                          : scanToMarker(scanStream, marker, length, "Fuzz");
    if (read != expected || ftell(scanStream) - begin != read || feof(scanStream)) abort();
    if (fgetc(scanStream) != nextByte) abort();
  }
  scanMustReturn = false;
  fuzzCleanUpAfterExit();
}

static int removeEntry(const char* path, const struct stat*, int, struct FTW* ftw) {
  if (ftw->level > 0) remove(path);
  return 0;
}

void fuzzExtractArchive(const uint8_t* data, size_t size, bool withKey) {
  static Rsa_key* key = NULL;
  if (withKey && !key) {
    unsigned char der[1024];
    int n = hexToBytes(der, sizeof(der), kFuzzKeyHex);
    key = loadDEREncodedPublicKey(der, n);
    if (!key) abort();
  }
  static char target[1100], archive[1100];
  // True when the last input passed the check below: the work folder then
  // holds the target folder alone, and an empty one needs no walk.
  static bool onlyTargetLeft;
  snprintf(target, sizeof(target), "%s/target", workFolder);
  snprintf(archive, sizeof(archive), "%s/input.p2", workFolder);
  if (!onlyTargetLeft || rmdir(target) != 0) nftw(workFolder, removeEntry, 16, FTW_DEPTH | FTW_PHYS);
  onlyTargetLeft = false;
  if (mkdir(target, 0755) != 0) abort();
  FILE* f = fopen(archive, "wb");
  if (!f) abort();
  if (size) fwrite(data, 1, size, f);
  fclose(f);
  extractArchive(NULL, archive, target, withKey ? key : NULL);
  // The archive file is gone and nothing was made beside the target.
  DIR* dir = opendir(workFolder);
  if (!dir) abort();
  while (struct dirent* e = readdir(dir))
    if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0 && strcmp(e->d_name, "target") != 0) abort();
  closedir(dir);
  onlyTargetLeft = true;
}

void fuzzCleanUpAfterExit() {
  if (scanMustReturn) abort();  // the scan ended the process, the reference found the marker
  if (scanStream) fclose(scanStream);
  scanStream = NULL;
  free(scanMarker);
  scanMarker = NULL;
}
