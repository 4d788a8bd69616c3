// One input of each fuzz target, shared by the libFuzzer drivers and the
// regression test that replays the kept inputs in the normal builds.
// Each may end the process through the code under test (exit codes 1 and
// 101); a fuzz build turns that into a return to its driver, which then
// calls fuzzCleanUpAfterExit.
#pragma once

#include <stddef.h>
#include <stdint.h>

// Folder for the archive inputs (must exist; emptied for each input).
void fuzzSetWorkFolder(const char* folder);

// First byte: read size (2 + byte % 70); then readString / readInt /
// readBoolean chosen by the following bytes, until the input is used up.
void fuzzFieldReaders(const uint8_t* data, size_t size);
// First byte: 0 Params marker, 1 Tail marker, otherwise a marker of the
// next (byte % 16) bytes; the rest is scanned, in blocks of 1 + (last byte
// % 150) bytes and in whole blocks, and each result, stream position and
// next byte must be those of the byte-by-byte reference scan.
void fuzzMarkerScan(const uint8_t* data, size_t size);
// The input as an archive file, extracted into an emptied folder, with the
// public key of fuzz-key.pem or without a key.
void fuzzExtractArchive(const uint8_t* data, size_t size, bool withKey);

// Releases what an input that ended the process left behind.
void fuzzCleanUpAfterExit();
