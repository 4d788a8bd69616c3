#!/usr/bin/env python3
"""Writes the seed inputs of the fuzz targets into ../fuzz-corpus/<target>/.

Inputs that once made a target fail are kept beside them under names of
their own (crash-*); this script leaves those alone."""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "tools"))
import p2writer as w  # noqa: E402

KEY = os.path.join(HERE, "fuzz-key.pem")
CORPUS = os.path.join(HERE, "..", "fuzz-corpus")


def seeds():
    body = w.archive([w.folder_entry("a"), w.file_entry("a/b.txt", b"abc")], end=False)
    yield "fields", "basic", bytes([30]) + b"\x00abc\x00\x01 42\x00\x0201\x00\x00" + b"x" * 40 + b"\x00"
    yield "fields", "small-size", bytes([0]) + b"\x00a\x00\x00ab\x00\x00abc\x00"
    yield "markers", "params", b"\x00" + b"\x7fELF junk\x59" + b"\x00" + w.params_marker() + b"rest"
    yield "markers", "tail", b"\x01" + b"abc\x1d" + w.tail_marker()[:100] + w.tail_marker()
    yield "markers", "custom", b"\x03xyzaaxyxyz"
    # The last byte sets the read size (1 + byte % 150): here the marker,
    # a partial one in front of it and a file that ends inside one fall
    # across reads.
    yield "markers", "split", b"\x00" + b"x" * 20 + w.params_marker() + b"\x00\x10"
    yield "markers", "partial-then-marker", b"\x01" + w.tail_marker()[:60] + b"q" + w.tail_marker() + b"\x06"
    yield "markers", "ends-inside", b"\x01abc" + w.tail_marker()[:127]
    yield "markers", "repeated-first-byte", b"\x03aabaaaabxaab\x02"
    yield "archive", "types", w.archive([
        w.folder_entry("a"), w.file_entry("a/b.txt", b"abc"), w.entry("abc", "t", b"x"),
        w.special_entry("readme", b"r"), w.folder_entry(w.SIGNATURE_BLOCK_NAME),
        w.file_entry("x/y/z", b"deep"), w.file_entry("/abs", b"in"), w.entry(3, "neg", b"", length=-1)])
    yield "archive", "dotdot", w.archive([w.file_entry("../evil", b"e"), w.folder_entry("a/../.."),
                                          w.file_entry("ok", b"k")])
    yield "archive", "pack200", w.archive([w.pack200_entry("lib/x.jar", b"jar")])
    yield "archive", "truncated", w.entry(3, "cut", b"ab", length=9)
    yield "archive", "block-no-key", w.signed(body, KEY)
    yield "archive_key", "signed", w.signed(body, KEY)
    yield "archive_key", "unsigned", body + w.end_of_entries()
    yield "archive_key", "misplaced", w.signed(body, KEY, signed_length=3)
    yield "archive_key", "nested", w.signed(
        w.archive([w.file_entry("inner.p2", w.archive([w.file_entry("q", b"q")]))], end=False), KEY)


def main():
    for target, name, data in seeds():
        folder = os.path.join(CORPUS, target)
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "seed-" + name), "wb") as f:
            f.write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main())
