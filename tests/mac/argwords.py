"""The words both macOS programs' argument tests hand to main: each one's
bytes, the characters main must receive (what java itself makes of them)
and whether the bytes are UTF-8."""

WORDS = [
    ("ascii", b"plain text", "plain text", True),
    ("e acute", "caf\u00e9".encode(), "caf\u00e9", True),
    ("CJK", "\u65e5\u672c\u8a9e".encode(), "\u65e5\u672c\u8a9e", True),
    ("emoji", "a\U0001F600b".encode(), "a\U0001F600b", True),
    ("invalid byte", b"x\xffy", "x\ufffdy", False),
    ("cut sequence", b"a\xf0\x9f\x98", "a\ufffd", False),
    ("encoded surrogate", b"\xed\xa0\x80z", "\ufffdz", False),
]

# GNUstep's Foundation, which takes the command line as UTF-8 by default,
# ends a process whose command line is not before main runs; as Latin-1 it
# takes every byte.
GNUSTEP_LATIN1 = {"GNUSTEP_STRING_ENCODING": "NSISOLatin1StringEncoding"}
