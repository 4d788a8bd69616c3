// Extraction of p2 archives: entries of folders and files in the field
// encoding, optionally closed by a signature block that covers every byte
// in front of it.
//
// Entry: "Archive File Type" (empty: no more entries; 1 folder; 2 pack200
// file; anything else a plain file), "Archive File Path" (relative to the
// target folder), and for non-folders "Archive File Length" and that many
// raw data bytes. The entry named SIGNATURE_BLOCK_NAME (of any type but 1)
// carries "Signature Length" and "Signature Hex" instead of data.
#pragma once

#include <stdio.h>

#include "formats/crypt.h"

#define SPECIAL_BLOCK_PREFIX "skArcSpBlock_"
#define SIGNATURE_BLOCK_NAME "skArcSpBlock_DigitalSignature1"

// Handles the next entry of `stream` into `targetFolder` (which must exist).
// Returns 0 after an entry, -1 at the end of the entries, right after a
// signature block (its "Signature Length" goes to *signedLength, its hex
// text to *signatureText, a new block the caller owns, or is dropped when
// signatureText is NULL), and at once when *signedLength is not -1.
// With an LZMA tool, a file ending in ".l2" is decompressed and one ending
// in ".p2" extracted as a nested archive (extractArchive, same key).
// Type-2 entries go through `unpack200`. An entry path with a ".." component
// is refused: nothing is created and its data are passed over. So is one
// that would write through a symbolic link at any component below the
// target (the file, its folders, a pack200 or LZMA result): no write and no
// mode change ever follows such a link.
// Ends the process with 1 when a file cannot be written (the system's reason
// logged), the LZMA tool fails (its partial output removed), the stream
// ends inside an entry's data or an output path would not fit its
// 5000-byte buffer, with 101 when unpack200 leaves no output.
int extractArchiveFileCheckSignature(const char* lzmaTool, const char* unpack200, const char* targetFolder,
                                     FILE* stream, long* signedLength, char** signatureText, Rsa_key* key);
// The same with a signed-length variable of its own; a signature block's
// fields are read and dropped.
int extractArchiveFileIgnoreSignature(const char* lzmaTool, const char* unpack200, const char* targetFolder,
                                      FILE* stream, Rsa_key* key);

// Extracts the archive file into `targetFolder` after checking its signature
// against `key` (NULL: no key). A failed check (bad or misplaced signature,
// a key but no signature block, a signature block but no key) extracts
// nothing and leaves the target folder as it was (the caller, who counts
// rejections, removes what must not be kept). The archive file is removed
// either way.
// Returns 0; ends the process with 1 when the archive cannot be opened or is
// truncated, and as the entry handler does.
int extractArchive(const char* unpack200, const char* archivePath, const char* targetFolder, Rsa_key* key);

// How many archives have failed their signature check in this process so
// far: the start-up flow compares it
// around an extraction to learn whether a component may take its name.
int rejectedArchiveCount();
