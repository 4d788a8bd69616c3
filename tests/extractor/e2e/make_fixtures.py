#!/usr/bin/env python3
"""Builds the end-to-end fixtures once per build folder.

    make_fixtures.py BUILD_DIR SOURCE_DIR KECCAK_HELPER

Into BUILD_DIR/e2e/fixtures:
    updater/E2EUpdater.jar   the updater stand-in and the compatibility class
    key.pem                  the signing key (2048-bit RSA)
    jre/                     jlink JRE (java.base) with bin/unpack200 = the stand-in
    jre.p2.l2                that JRE as a signed p2 archive, LZMA-packed
    sysjre/bin/java          a tiny "system JRE": a script that runs the jlink JRE's java
                             (its -Xshare:dump writes into sysjre's own lib/server),
    sysjre/bin/unpack200     and the unpack200 stand-in
    manifest.json            the paths above and the real java's

A stamp of the inputs makes a second run with the same inputs a no-op; a
lock keeps concurrent runs (tests, sample, benchmarks) from racing.
"""
import fcntl
import hashlib
import json
import os
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))


def jdk_home():
    javac = shutil.which("javac") or "/usr/bin/javac"
    return os.path.dirname(os.path.dirname(os.path.realpath(javac)))


def digest_inputs(paths, extra):
    h = hashlib.sha256()
    for p in paths:
        h.update(p.encode())
        with open(p, "rb") as f:
            h.update(hashlib.sha256(f.read()).digest())
    h.update(extra.encode())
    return h.hexdigest()


def build(out, source_dir, keccak_helper):
    sys.path.insert(0, os.path.join(source_dir, "tools"))
    import wrapperkit
    wrapperkit.use_fast_keccak(keccak_helper)
    home = jdk_home()
    java = os.path.join(home, "bin", "java")
    standin = os.path.join(source_dir, "tools", "unpack200-standin")

    java_dir = os.path.join(HERE, "java")
    sources = sorted(os.path.join(java_dir, n) for n in os.listdir(java_dir) if n.endswith(".java"))
    classes = os.path.join(out, "classes")
    shutil.rmtree(classes, ignore_errors=True)
    subprocess.run([os.path.join(home, "bin", "javac"), "-d", classes] + sources,
                   check=True)
    updater = os.path.join(out, "updater")
    os.makedirs(updater, exist_ok=True)
    jar = os.path.join(updater, "E2EUpdater.jar")
    subprocess.run([os.path.join(home, "bin", "jar"), "cf", jar, "-C", classes, "."], check=True)

    key_path = os.path.join(out, "key.pem")
    if not os.path.exists(key_path):
        wrapperkit.p2sign.gen_key(2048, key_path + ".tmp")
        os.replace(key_path + ".tmp", key_path)
    key = wrapperkit.load_key(key_path)

    jre = os.path.join(out, "jre")
    shutil.rmtree(jre, ignore_errors=True)
    subprocess.run([os.path.join(home, "bin", "jlink"), "--add-modules", "java.base",
                    "--strip-debug", "--no-man-pages", "--no-header-files", "--compress=2",
                    "--output", jre], check=True)
    shutil.copyfile(standin, os.path.join(jre, "bin", "unpack200"))
    os.chmod(os.path.join(jre, "bin", "unpack200"), 0o755)
    packed = wrapperkit.lzma_pack(wrapperkit.jre_archive(jre, key))
    with open(os.path.join(out, "jre.p2.l2.tmp"), "wb") as f:
        f.write(packed)
    os.replace(os.path.join(out, "jre.p2.l2.tmp"), os.path.join(out, "jre.p2.l2"))

    jre_java = os.path.join(jre, "bin", "java")
    sysjre = os.path.join(out, "sysjre")
    shutil.rmtree(sysjre, ignore_errors=True)
    os.makedirs(os.path.join(sysjre, "bin"))
    with open(os.path.join(sysjre, "bin", "java"), "w") as f:
        # It runs the jlink JRE's java, never the machine's: the install runs
        # -Xshare:dump through it, and that writes the class data archive of
        # the JRE it runs. The archive goes into this home's lib/server, as a
        # JRE's own java puts it into its own, so a copy of this home
        # installed in a master folder gets it there and nothing outside
        # changes. exec -a keeps the path it was started by as the JVM's
        # argv[0].
        f.write('#!/bin/bash\n'
                'for a in "$@"; do\n'
                '  if [ "$a" = -Xshare:dump ]; then\n'
                '    home="$(cd "$(dirname "$0")/.." && pwd -P)"\n'
                '    mkdir -p "$home/lib/server"\n'
                '    exec -a "$0" "%s" -XX:SharedArchiveFile="$home/lib/server/classes.jsa" "$@"\n'
                '  fi\n'
                'done\n'
                'exec -a "$0" "%s" "$@"\n' % (jre_java, jre_java))
    os.chmod(os.path.join(sysjre, "bin", "java"), 0o755)
    shutil.copyfile(standin, os.path.join(sysjre, "bin", "unpack200"))
    os.chmod(os.path.join(sysjre, "bin", "unpack200"), 0o755)

    manifest = {
        "java": java,
        "jdk_home": home,
        "updater_jar": jar,
        "updater_dir": updater,
        "main_class": "E2EUpdater",
        "compat_class": "E2ECompat",
        "key": key_path,
        "jre_dir": jre,
        "jre_archive": os.path.join(out, "jre.p2.l2"),
        "sysjre": sysjre,
        "unpack200_standin": standin,
        "keccak_helper": keccak_helper,
    }
    with open(os.path.join(out, "manifest.json.tmp"), "w") as f:
        json.dump(manifest, f, indent=1)
    os.replace(os.path.join(out, "manifest.json.tmp"), os.path.join(out, "manifest.json"))
    return manifest


def main(argv):
    build_dir, source_dir, keccak_helper = argv[1:4]
    out = os.path.join(os.path.abspath(build_dir), "e2e", "fixtures")
    os.makedirs(out, exist_ok=True)
    java_dir = os.path.join(HERE, "java")
    inputs = [os.path.join(java_dir, n) for n in sorted(os.listdir(java_dir))]
    inputs += [os.path.abspath(__file__), keccak_helper,
               os.path.join(source_dir, "tools", "unpack200-standin"),
               os.path.join(source_dir, "tools", "p2writer.py"),
               os.path.join(source_dir, "tools", "p2sign.py"),
               os.path.join(source_dir, "tools", "wrapperkit.py")]
    stamp = digest_inputs(inputs, jdk_home())
    with open(os.path.join(out, ".lock"), "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        stamp_path = os.path.join(out, "stamp")
        if os.path.exists(stamp_path) and open(stamp_path).read() == stamp \
                and os.path.exists(os.path.join(out, "manifest.json")):
            print("fixtures up to date in", out)
            return 0
        build(out, source_dir, keccak_helper)
        with open(stamp_path, "w") as f:
            f.write(stamp)
    print("fixtures built in", out)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
