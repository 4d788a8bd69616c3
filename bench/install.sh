#!/usr/bin/env bash
# The full offline install of the jlink JRE (a prepare-only run of a wrapper
# carrying the updater and the JRE: nothing is launched) against its floor:
# decompressing the same LZMA payload with lzma_alone and writing the same
# files with tar. The JRE's "-Xshare:dump", which the install also runs, is
# timed on its own for comparison.
#
#   bash bench/install.sh [BUILD_DIR] [RUNS]     (default build/x64, 3)
source "$(dirname "$0")/fixtures.sh"
RUNS=${2:-3}

exec python3 - "$ROOT" "$BUILD" "$WRAPPER" "$RUNS" <<'PY'
import os, shutil, statistics, subprocess, sys, tempfile, time
root, build, wrapper, runs = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
sys.path.insert(0, os.path.join(root, "bench"))
import benchkit
wrapperkit, fix, bits, app, master = benchkit.setup(root, build, wrapper, "BenchInstall")
tmp = tempfile.mkdtemp(prefix="bench-")


def timed(cmd, **kw):
    t0 = time.perf_counter()
    subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, **kw)
    return time.perf_counter() - t0


try:
    exe = os.path.join(tmp, "wrapper")
    benchkit.write_sample_wrapper(wrapperkit, fix, wrapper, exe, app, bits)
    env = {"PATH": "/usr/bin:/bin", "HOME": tmp, "LANG": "C"}

    installs, floors, dumps = [], [], []
    tarball = os.path.join(tmp, "jre.tar")
    subprocess.run(["tar", "cf", tarball, "-C", fix["jre_dir"], "."], check=True)
    for _ in range(runs):
        shutil.rmtree(master, ignore_errors=True)
        installs.append(timed([exe, "SKPREPARE_FOR_LAUNCH_ONLY"], env=env))
        jre = os.path.join(master, "Skelvane-BenchJRE-17-complete")
        if not os.path.exists(os.path.join(jre, "bin", "java")):
            raise SystemExit("the install left no JRE")
        # floor: the same LZMA payload decompressed, the same files written
        out = os.path.join(tmp, "floor")
        shutil.rmtree(out, ignore_errors=True)
        os.makedirs(out)
        t = timed(["lzma_alone", "d", fix["jre_archive"], os.path.join(out, "jre.p2")])
        t += timed(["tar", "xf", tarball, "-C", out])
        floors.append(t)
        copy = os.path.join(tmp, "dumpjre")
        shutil.rmtree(copy, ignore_errors=True)
        shutil.copytree(fix["jre_dir"], copy, symlinks=True)
        dumps.append(timed([os.path.join(copy, "bin", "java"), "-Xshare:dump"]))
    i, f, d = statistics.median(installs), statistics.median(floors), statistics.median(dumps)
    size = os.path.getsize(fix["jre_archive"])
    print("offline install of the jlink JRE, %s, %d runs (median, s)" % (os.path.basename(wrapper), runs))
    print("  payload            %6.1f MB packed, %.1f MB of files" %
          (size / 1e6, os.path.getsize(tarball) / 1e6))
    print("  wrapper install    %6.2f   (runs: %s)" % (i, ", ".join("%.2f" % x for x in installs)))
    print("  floor: lzma + tar  %6.2f" % f)
    print("  java -Xshare:dump  %6.2f   (part of the install, not of the floor)" % d)
    print("  install / floor    %6.2f;  (install - dump) / floor %.2f" % (i / f, (i - d) / f))
finally:
    shutil.rmtree(master, ignore_errors=True)
    shutil.rmtree(tmp, ignore_errors=True)
PY
