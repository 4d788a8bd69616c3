#!/usr/bin/env python3
"""Test-only writer of wrapper tails and p2 archives (Python 3 standard library).

Every structured file the wrapper reads is a run of fields: a field is its
bytes followed by one 0x00. Numbers are decimal text. A reader with read
size N reads a field cleanly only when it is at most N-2 bytes long, so the
writer refuses longer fields unless asked not to check (check=False).

Importable API
--------------
Fields
    field(value, size=1024, check=True) -> bytes   value: str, bytes or int
    int_field(number, check=True) -> bytes          read size 40
Markers (assembled from pieces; no file of this tool holds one whole)
    params_marker() -> bytes (64)       tail_marker() -> bytes (128)
    scan(data, marker, start=0) -> offset just behind the marker, or None
        (the wrapper's own scan, prefix quirk included)
Archive entries (the entry format is shared by p2 archives and the tail)
    folder_entry(path)                            type 1
    file_entry(path, data, type=3)                plain file (type not 1 or 2)
    pack200_entry(path, data)                     type 2: written as path + ".p2",
                                                  unpacked to path by unpack200
    special_entry(name, data, type=3)             path SPECIAL_PREFIX + name
    entry(type, path, data=None, length=None)     raw form: any type text, a
                                                  wrong length field, ...
    end_of_entries() -> b"\\0"                     the empty type field
    signature_block(signed_length, signature_hex, type=3,
                    name=SIGNATURE_BLOCK_NAME, length_field=0)
Archives
    archive(entries, key=None, end=True) -> bytes
        entries: iterable of entry bytes. With a key, a signature block over
        all bytes in front of it closes the archive; without one the empty
        type field does (end=False leaves it out).
    signature_hex(signed_bytes, key) -> str
        RSA-PSS, hash and MGF1 "mixed", 64-byte salt, over the mixed digest.
    signed(body, key, signed_length=None, signature_hex=None, name=...,
           type=3) -> bytes
        body + a signature block; the keyword arguments make broken blocks
        (a wrong offset, a foreign signature, a wrong name).
    tree_entries(folder) -> list of entry bytes for a folder tree
    read_entries(data) -> list of dicts (type, path, data / signature fields)
Wrapper tails
    TAIL_FIELDS: the ten static fields of the Tail section with read sizes
    params_section(pairs, count=None) -> bytes   marker, "Params Count", pairs
    tail_section(fields, entries=b"") -> bytes   marker, ten fields, entries
        fields: a dict by field name (missing ones are empty) or a list of ten.
        Both refuse a value or an entry that holds either marker whole.
    wrapper_file(image, sections, pad=True, check=True) -> bytes
        image followed by the sections in the given order. Each section is
        kept off bytes that end with a beginning of its marker (a separator
        byte that the marker does not hold is put in front when needed), and
        the result is checked with scan(): each marker's first occurrence
        must be its own section's, so no marker may stand whole in the image
        or in a section in front of its own.
Every function that checks takes check=False for deliberately broken files.
Keys (through tools/p2sign.py)
    key arguments above are p2sign keys: a dict from p2sign.gen_key or
    p2sign.load_key, or the path of a PEM private key file.
    mixed_digest(data) -> the 64-byte mixed digest

CLI
---
    p2writer.py archive OUT --dir FOLDER [--key KEYFILE]
    p2writer.py list ARCHIVE
    p2writer.py markers          prints both markers as hex
"""

import argparse
import os
import re
import sys

SPECIAL_PREFIX = "skArcSpBlock_"
SIGNATURE_BLOCK_NAME = SPECIAL_PREFIX + "DigitalSignature1"

TYPE_FOLDER = 1
TYPE_PACK200 = 2
TYPE_FILE = 3

TAIL_FIELDS = [
    ("App Name", 1024),
    ("App Version", 1024),
    ("JRE Version", 1024),
    ("FH Version", 1024),
    ("Min Splash MS", 1024),
    ("Signature Public Key", 8192),
    ("Can Override Splash", 1024),
    ("Install Type", 1024),
    ("Silent Parameter", 1024),
    ("Update URL", 5000),
]

PARAM_NAME_SIZE = 1024
PARAM_VALUE_SIZE = 200000
INT_SIZE = 40
SIGNATURE_HEX_SIZE = 8192
SIGNATURE_RECHECK_HEX_SIZE = 4096


# ---- fields -----------------------------------------------------------------

def _as_bytes(value):
    if isinstance(value, bytes):
        return value
    if isinstance(value, bytearray):
        return bytes(value)
    if isinstance(value, int):
        return str(value).encode()
    if value is None:
        return b""
    return str(value).encode("utf-8")


def field(value, size=1024, check=True):
    """One field: the value's bytes and a 0x00."""
    data = _as_bytes(value)
    if b"\0" in data:
        raise ValueError("a field cannot hold a 0x00 byte")
    if check and len(data) > size - 2:
        raise ValueError("field of %d bytes does not read cleanly with size %d" % (len(data), size))
    return data + b"\0"


def int_field(number, check=True):
    return field(number, INT_SIZE, check)


# ---- markers ------------------------------------------------------------------

# Hex text in pieces: neither this file nor anything compiled from it holds a
# marker as raw bytes.
_PARAMS_PIECES = (
    "59bdc952aa35adbb", "10efde672c47e0b5", "d4821f8152a10244", "2aebaa7b793b9345",
    "aed2097a3e2f2efa", "ff1df09b197c15b8", "1e6dc610417e5ced", "51b1191c3ce294d8",
)
_TAIL_PIECES = (
    "1d432a505b7a1f64", "2347212417323c50", "216c0466295c297b", "0b5b19332f4f0f4d",
    "2758182415394e79", "2b7615593d574900", "112905652b107066", "5e2d406075433008",
    "614a747e401b533b", "5646371e4b2c7259", "30443a3c2f44782b", "2665717139732523",
    "101451243170104a", "0d05572a060a5321", "4d2c130036291a74", "472d1a552c2f4263",
)


def params_marker():
    return b"".join(bytes.fromhex(p) for p in _PARAMS_PIECES)


def tail_marker():
    return b"".join(bytes.fromhex(p) for p in _TAIL_PIECES)


def scan(data, marker, start=0):
    """The wrapper's scan: offset just behind the first occurrence found, or None.

    A byte that breaks a partial match is not compared with the marker's
    first byte again, so an occurrence right behind a beginning of the
    marker is passed over."""
    k = 0
    for i in range(start, len(data)):
        if k == len(marker):
            return i
        if data[i] == marker[k]:
            k += 1
        else:
            k = 0
    return len(data) if k == len(marker) and len(marker) > 0 else None


def ends_with_marker_prefix(data, marker):
    """True when data ends with the marker's first k bytes, 1 <= k < len."""
    for k in range(1, len(marker)):
        if data.endswith(marker[:k]):
            return True
    return False


def _separator(marker):
    for b in (0x00, 0xFF, 0x0A, 0x20):
        if b not in marker:
            return bytes([b])
    for b in range(256):
        if b not in marker:
            return bytes([b])
    raise ValueError("marker holds every byte value")


# ---- entries -------------------------------------------------------------------

def entry(type, path, data=None, length=None, check=True):
    """Raw entry: type field (any text), path, and for data a length field and
    the bytes. length overrides the length field (for truncated archives)."""
    out = field(type, 1024, check) + field(path, 1024, check)
    if data is not None or length is not None:
        data = _as_bytes(data)
        out += int_field(len(data) if length is None else length, check) + data
    return out


def folder_entry(path):
    return entry(TYPE_FOLDER, path)


def file_entry(path, data, type=TYPE_FILE):
    if type in (TYPE_FOLDER, TYPE_PACK200, str(TYPE_FOLDER), str(TYPE_PACK200)):
        raise ValueError("type %r is not a plain file type" % (type,))
    return entry(type, path, _as_bytes(data))


def pack200_entry(path, data):
    return entry(TYPE_PACK200, path, _as_bytes(data))


def special_entry(name, data, type=TYPE_FILE):
    return entry(type, SPECIAL_PREFIX + name, _as_bytes(data))


def end_of_entries():
    return b"\0"


def signature_block(signed_length, signature_hex, type=TYPE_FILE, name=SIGNATURE_BLOCK_NAME,
                    length_field=0, check=True):
    if check and len(signature_hex) > SIGNATURE_RECHECK_HEX_SIZE - 2:
        raise ValueError("signature hex of %d digits cannot be checked" % len(signature_hex))
    return (field(type) + field(name) + int_field(length_field) + int_field(signed_length)
            + field(signature_hex, SIGNATURE_HEX_SIZE, check))


# ---- signing ------------------------------------------------------------------

def _p2sign():
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    import p2sign  # noqa: E402
    return p2sign


def mixed_digest(data):
    return _p2sign().mixed(data)


def signature_hex(signed_bytes, key):
    """Hex text of the RSA-PSS signature ("mixed" hash and MGF1, 64-byte salt)
    over the mixed digest of signed_bytes."""
    return _p2sign().sign(key, signed_bytes).hex()


def signed(body, key, signed_length=None, signature_hex_text=None, name=SIGNATURE_BLOCK_NAME,
           type=TYPE_FILE):
    """body followed by a signature block; the keywords make broken ones."""
    if signature_hex_text is None:
        signature_hex_text = signature_hex(body, key)
    if signed_length is None:
        signed_length = len(body)
    return body + signature_block(signed_length, signature_hex_text, type=type, name=name)


def archive(entries, key=None, end=True):
    body = b"".join(entries)
    if key is not None:
        return signed(body, key)
    return body + (end_of_entries() if end else b"")


def tree_entries(folder):
    """Entries for a folder tree: each folder before what it holds."""
    out = []
    for root, dirs, files in os.walk(folder):
        dirs.sort()
        rel = os.path.relpath(root, folder)
        if rel != ".":
            out.append(folder_entry(rel.replace(os.sep, "/")))
        for name in sorted(files):
            path = os.path.join(root, name)
            relpath = os.path.relpath(path, folder).replace(os.sep, "/")
            with open(path, "rb") as f:
                out.append(file_entry(relpath, f.read()))
    return out


def _atol(text):
    """The C library's atol of a field: leading white space, an optional
    sign, the digits up to the first other byte; 0 without digits."""
    m = re.match(rb"[ \t\n\v\f\r]*([+-]?[0-9]+)", text)
    return int(m.group(1)) if m else 0


def read_entries(data):
    """Parses an archive as the wrapper does (fields up to 1024/40 bytes)."""
    pos = 0
    out = []

    def read_field():
        nonlocal pos
        end = data.find(b"\0", pos)
        if end < 0:
            text, pos = data[pos:], len(data)
        else:
            text, pos = data[pos:end], end + 1
        return text

    while True:
        start = pos
        type_text = read_field()
        if not type_text:
            break
        path = read_field().decode("utf-8", "replace")
        item = {"offset": start, "type": type_text.decode("utf-8", "replace"), "path": path}
        if _atol(type_text) != TYPE_FOLDER:
            length = _atol(read_field())
            if path == SIGNATURE_BLOCK_NAME:
                item["signed_length"] = _atol(read_field())
                item["signature_hex"] = read_field().decode()
                out.append(item)
                break
            item["data"] = data[pos:pos + max(length, 0)]
            pos += max(length, 0)
        out.append(item)
    return out


# ---- wrapper tails ---------------------------------------------------------------

def _check_no_marker(body, what):
    for name, marker in (("Params", params_marker()), ("Tail", tail_marker())):
        if marker in body:
            raise ValueError("%s holds the %s marker whole" % (what, name))


def params_section(pairs, count=None, check=True):
    body = int_field(len(pairs) if count is None else count, check)
    for name, value in pairs:
        body += field(name, PARAM_NAME_SIZE, check) + field(value, PARAM_VALUE_SIZE, check)
    if check:
        _check_no_marker(body, "the Params section")
    return params_marker() + body


def tail_section(fields, entries=b"", check=True):
    if isinstance(fields, dict):
        unknown = set(fields) - {n for n, _ in TAIL_FIELDS}
        if unknown:
            raise ValueError("unknown tail fields: %s" % sorted(unknown))
        values = [fields.get(n, "") for n, _ in TAIL_FIELDS]
    else:
        values = list(fields)
        if len(values) != len(TAIL_FIELDS):
            raise ValueError("the Tail section has ten fields")
    body = b""
    for (name, size), value in zip(TAIL_FIELDS, values):
        body += field(value, size, check)
    if not isinstance(entries, (bytes, bytearray)):
        entries = b"".join(entries)
    body += bytes(entries)
    if check:
        _check_no_marker(body, "the Tail section")
    return tail_marker() + body


def _marker_of(section):
    for m in (params_marker(), tail_marker()):
        if section.startswith(m):
            return m
    raise ValueError("a section begins with its marker")


def wrapper_file(image, sections, pad=True, check=True):
    out = bytes(image)
    starts = []
    for section in sections:
        marker = _marker_of(section)
        if pad and ends_with_marker_prefix(out, marker):
            out += _separator(marker)
        starts.append((marker, len(out)))
        out += section
    if check:
        for marker, start in starts:
            found = scan(out, marker)
            if found != start + len(marker):
                raise ValueError("the scan for a marker would stop at %r, not at its section (%d)"
                                 % (found, start + len(marker)))
    return out


# ---- CLI ---------------------------------------------------------------------------

def _main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    sub = parser.add_subparsers(dest="command", required=True)
    a = sub.add_parser("archive", help="write a p2 archive of a folder tree")
    a.add_argument("out")
    a.add_argument("--dir", required=True)
    a.add_argument("--key", help="private key file for p2sign; signs the archive")
    lst = sub.add_parser("list", help="list the entries of a p2 archive")
    lst.add_argument("archive")
    sub.add_parser("markers", help="print both markers as hex")
    args = parser.parse_args(argv)
    if args.command == "archive":
        key = _p2sign().load_key(args.key) if args.key else None
        with open(args.out, "wb") as f:
            f.write(archive(tree_entries(args.dir), key=key))
    elif args.command == "list":
        with open(args.archive, "rb") as f:
            for item in read_entries(f.read()):
                extra = (" signed_length=%d" % item["signed_length"]) if "signed_length" in item else \
                    (" %d bytes" % len(item.get("data", b"")) if "data" in item else "")
                print("%8d  type %-3s %s%s" % (item["offset"], item["type"], item["path"], extra))
    elif args.command == "markers":
        print("params", params_marker().hex())
        print("tail  ", tail_marker().hex())
    return 0


if __name__ == "__main__":
    sys.exit(_main(sys.argv[1:]))
