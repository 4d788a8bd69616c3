#!/usr/bin/env python3
"""Builds the macOS wrapper's end-to-end fixtures once per build folder.

    make_mac_fixtures.py BUILD_DIR SOURCE_DIR PLUGIN_LIBRARY

Needs the fixtures of tests/extractor/e2e (make_fixtures.py). Into
BUILD_DIR/e2e/mac-fixtures:
    plugin-jre/            the jlink JRE in the layout of the system's Java
                           applet plug-in: Contents/Home (the JRE, with
                           lib/libnpjp2.dylib = PLUGIN_LIBRARY),
                           Contents/MacOS/JavaAppletPlugin, Contents/Info.plist
    plugin-jre.p2.l2       that tree as a signed p2 archive, LZMA-packed
    manifest.json          the paths above

A stamp of the inputs makes a second run a no-op; a lock keeps concurrent
runs from racing.
"""
import fcntl
import hashlib
import json
import os
import shutil
import sys

HERE = os.path.dirname(os.path.abspath(__file__))

INFO_PLIST = b"""<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
  <key>CFBundleExecutable</key>
  <string>JavaAppletPlugin</string>
  <key>CFBundleIdentifier</key>
  <string>test.java.plugin</string>
</dict>
</plist>
"""


def plugin_layout(out, home_source, plugin_library, extra_home=None):
    """Writes the applet plug-in layout at out from a JRE home folder."""
    shutil.rmtree(out, ignore_errors=True)
    home = os.path.join(out, "Contents", "Home")
    shutil.copytree(home_source, home, symlinks=True)
    os.makedirs(os.path.join(home, "lib"), exist_ok=True)
    shutil.copyfile(plugin_library, os.path.join(home, "lib", "libnpjp2.dylib"))
    os.makedirs(os.path.join(out, "Contents", "MacOS"))
    with open(os.path.join(out, "Contents", "MacOS", "JavaAppletPlugin"), "wb") as f:
        f.write(b"the plug-in's own executable, replaced by a link\n")
    with open(os.path.join(out, "Contents", "Info.plist"), "wb") as f:
        f.write(INFO_PLIST)
    for rel, data in (extra_home or {}).items():
        path = os.path.join(home, rel)
        if data is None:
            os.makedirs(path, exist_ok=True)
            continue
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)


def main(argv):
    build_dir, source_dir, plugin_library = argv[1:4]
    build_dir = os.path.abspath(build_dir)
    with open(os.path.join(build_dir, "e2e", "fixtures", "manifest.json")) as f:
        fix = json.load(f)
    sys.path.insert(0, os.path.join(source_dir, "tools"))
    import wrapperkit
    wrapperkit.use_fast_keccak(fix["keccak_helper"])
    out = os.path.join(build_dir, "e2e", "mac-fixtures")
    os.makedirs(out, exist_ok=True)
    h = hashlib.sha256()
    for p in (os.path.abspath(__file__), plugin_library, fix["jre_archive"], fix["key"]):
        with open(p, "rb") as f:
            h.update(hashlib.sha256(f.read()).digest())
    stamp = h.hexdigest()
    with open(os.path.join(out, ".lock"), "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        stamp_path = os.path.join(out, "stamp")
        manifest_path = os.path.join(out, "manifest.json")
        if os.path.exists(stamp_path) and open(stamp_path).read() == stamp \
                and os.path.exists(manifest_path):
            print("mac fixtures up to date in", out)
            return 0
        tree = os.path.join(out, "plugin-jre")
        plugin_layout(tree, fix["jre_dir"], plugin_library)
        key = wrapperkit.load_key(fix["key"])
        packed = wrapperkit.lzma_pack(wrapperkit.jre_archive(tree, key))
        archive = os.path.join(out, "plugin-jre.p2.l2")
        with open(archive + ".tmp", "wb") as f:
            f.write(packed)
        os.replace(archive + ".tmp", archive)
        manifest = {"plugin_jre_dir": tree, "plugin_jre_archive": archive,
                    "plugin_library": os.path.abspath(plugin_library)}
        with open(manifest_path + ".tmp", "w") as f:
            json.dump(manifest, f, indent=1)
        os.replace(manifest_path + ".tmp", manifest_path)
        with open(stamp_path, "w") as f:
            f.write(stamp)
    print("mac fixtures built in", out)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
