#!/usr/bin/env python3
"""Makes the missing levels of the macOS shared directory of the end-to-end
tests (the password database's home + "/Library/Application Support")
before them, and removes what it made, when empty, after them.

    shared_dir.py make BUILD_DIR
    shared_dir.py remove BUILD_DIR

What it made is written to BUILD_DIR/e2e/mac-shared-made.txt.
"""
import os
import pwd
import sys


def main(argv):
    action, build_dir = argv[1:3]
    record = os.path.join(os.path.abspath(build_dir), "e2e", "mac-shared-made.txt")
    if action == "make":
        os.makedirs(os.path.dirname(record), exist_ok=True)
        made = []
        if os.path.exists(record):   # an earlier run that never reached its removal
            with open(record) as f:
                made = [l for l in f.read().splitlines() if l]
        path = pwd.getpwuid(os.getuid()).pw_dir
        for part in ("Library", "Application Support"):
            path = os.path.join(path, part)
            if not os.path.isdir(path):
                os.mkdir(path)
                made.insert(0, path)
        with open(record, "w") as f:
            f.write("".join(p + "\n" for p in made))
        return 0
    if not os.path.exists(record):
        return 0
    with open(record) as f:
        made = [l for l in f.read().splitlines() if l]
    for path in made:
        try:
            os.rmdir(path)
        except OSError as e:
            print("left in place: %s (%s)" % (path, e.strerror))
    os.remove(record)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
