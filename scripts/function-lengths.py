#!/usr/bin/env python3
"""Lists the functions of the project's sources whose bodies run over a
number of lines (100 unless --max says otherwise) and fails when there is
one. Keccak's unrolled rounds (absorbAndPermute in formats/keccak.cpp)
are the one function allowed to be longer.

  python3 scripts/function-lengths.py [--max N] [folder ...]

The count is of the lines between a body's braces. Comments, strings and
preprocessor lines are blanked first; a body is a brace block that follows
a ')' (or an Objective-C method's head) at file level, in a namespace or an
extern "C" block."""
import argparse
import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
FOLDERS = ("core", "formats", "extractor", "linux", "mac", "launcher", "tests", "bench")
EXEMPT = {("formats/keccak.cpp", "absorbAndPermute")}
SUFFIXES = (".c", ".cpp", ".h", ".m", ".mm")


def blank(text):
    """text with comments, string and character literals and preprocessor
    lines replaced by blanks, line ends kept."""
    out = []
    i, n = 0, len(text)
    keep_lines = lambda s: re.sub(r"[^\n]", " ", s)
    while i < n:
        if text.startswith("//", i):
            j = text.find("\n", i)
            j = n if j < 0 else j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
        elif text[i] in "\"'":
            j = i + 1
            while j < n and text[j] != text[i] and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            j = min(j + 1, n)
        elif text[i] == "#" and text[text.rfind("\n", 0, i) + 1:i].strip() == "":
            j = i
            while True:
                k = text.find("\n", j)
                k = n if k < 0 else k
                if k > 0 and text[k - 1] == "\\":
                    j = k + 1
                    continue
                break
            j = k
        else:
            out.append(text[i])
            i += 1
            continue
        out.append(keep_lines(text[i:j]))
        i = j
    return "".join(out)


def bodies(text):
    """(name, first line, body lines) of each function body in text."""
    s = blank(text)
    stack = []
    for m in re.finditer(r"[{}]", s):
        p = m.start()
        if s[p] == "{":
            head = s[max(0, p - 500):p].rstrip()
            statement = re.split(r"[;{}]", head)[-1]
            if re.search(r"\b(namespace|struct|class|enum|union)\b[^()]*$", statement) or \
                    re.search(r'extern\s*"C"\s*$', head) or head.endswith("="):
                kind = "container"
            elif head.endswith(")") or re.search(r"\)\s*(const|noexcept|override)\s*$", head) or \
                    re.match(r"\s*[-+]\s*\(", statement):
                kind = "function"
            else:
                kind = "block"
            stack.append((kind, p, statement))
        elif stack:
            kind, start, statement = stack.pop()
            if kind == "function" and all(k == "container" for k, _, _ in stack):
                first = s.count("\n", 0, start) + 1
                last = s.count("\n", 0, p) + 1
                names = re.findall(r"([A-Za-z_][A-Za-z0-9_:~]*)\s*\(", statement)
                name = names[0] if names else statement.strip()[:60]
                yield name, first, last - first - 1


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--max", type=int, default=100)
    parser.add_argument("folders", nargs="*", default=FOLDERS)
    args = parser.parse_args()
    over = []
    for folder in args.folders:
        for top, dirs, files in os.walk(os.path.join(ROOT, folder)):
            dirs[:] = sorted(d for d in dirs if d != "build")
            for f in sorted(files):
                if not f.endswith(SUFFIXES):
                    continue
                path = os.path.join(top, f)
                rel = os.path.relpath(path, ROOT)
                with open(path, errors="replace") as fh:
                    text = fh.read()
                for name, line, length in bodies(text):
                    if length > args.max and (rel, name.split("::")[-1]) not in EXEMPT:
                        over.append((length, "%s:%d %s" % (rel, line, name)))
    for length, where in sorted(over, reverse=True):
        print("%5d %s" % (length, where))
    return 1 if over else 0


if __name__ == "__main__":
    sys.exit(main())
