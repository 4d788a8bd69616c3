#!/usr/bin/env python3
"""Fails when a built executable, library or object of the build folder holds
the Params or the Tail marker as one unbroken run.

Only the program image is searched: for an ELF file the bytes that its
headers, sections and segments cover, so a wrapper with a tail appended by
the tests is judged by its own image. Static libraries are searched whole.
"""
import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
import p2writer  # noqa: E402  (builds the markers from pieces)


def elf_image_end(data):
    """End offset of what the ELF headers describe, or None when malformed."""
    if len(data) < 52 or data[:4] != b"\x7fELF":
        return None
    is64 = data[4] == 2
    endian = "<" if data[5] == 1 else ">"
    try:
        if is64:
            phoff, shoff = struct.unpack_from(endian + "QQ", data, 0x20)
            ehsize, phentsize, phnum, shentsize, shnum = struct.unpack_from(endian + "HHHHH", data, 0x34)
        else:
            phoff, shoff = struct.unpack_from(endian + "II", data, 0x1C)
            ehsize, phentsize, phnum, shentsize, shnum = struct.unpack_from(endian + "HHHHH", data, 0x28)
        end = max(ehsize, phoff + phnum * phentsize, shoff + shnum * shentsize)
        for i in range(phnum):
            at = phoff + i * phentsize
            if is64:
                offset, filesz = struct.unpack_from(endian + "Q", data, at + 8)[0], \
                    struct.unpack_from(endian + "Q", data, at + 32)[0]
            else:
                offset, filesz = struct.unpack_from(endian + "I", data, at + 4)[0], \
                    struct.unpack_from(endian + "I", data, at + 16)[0]
            end = max(end, offset + filesz)
        for i in range(shnum):
            at = shoff + i * shentsize
            if is64:
                kind = struct.unpack_from(endian + "I", data, at + 4)[0]
                offset, size = struct.unpack_from(endian + "QQ", data, at + 24)
            else:
                kind = struct.unpack_from(endian + "I", data, at + 4)[0]
                offset, size = struct.unpack_from(endian + "II", data, at + 16)
            if kind != 8:  # SHT_NOBITS occupies no file bytes
                end = max(end, offset + size)
    except struct.error:
        return None
    return min(end, len(data))


def main(build_dir):
    markers = {"Params": p2writer.params_marker(), "Tail": p2writer.tail_marker()}
    assert len(markers["Params"]) == 64 and len(markers["Tail"]) == 128
    found = []
    scanned = 0
    saw_formats = False
    for root, dirs, files in os.walk(build_dir):
        for name in files:
            path = os.path.join(root, name)
            if os.path.islink(path) or not os.path.isfile(path):
                continue
            try:
                with open(path, "rb") as f:
                    head = f.read(8)
                    if head[:4] != b"\x7fELF" and head != b"!<arch>\n":
                        continue
                    f.seek(0)
                    data = f.read()
            except OSError:
                continue
            if head[:4] == b"\x7fELF":
                end = elf_image_end(data)
                if end is None:
                    continue  # being written by a running test
                data = data[:end]
            scanned += 1
            if name == "libformats.a":
                saw_formats = True
            for marker_name, marker in markers.items():
                if marker in data:
                    found.append("%s: %s marker at offset %d" % (path, marker_name, data.find(marker)))
    print("scanned %d executables, libraries and objects" % scanned)
    for line in found:
        print("FOUND", line)
    if not saw_formats:
        print("libformats.a was not among them: nothing to judge")
        return 1
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1] if len(sys.argv) > 1 else "."))
