#!/usr/bin/env bash
# Extraction throughput of p2 archives against tar -x of a tar of the same
# files, both measured in this one run on the same data (page cache warm
# for both): one archive with a single 256 MiB entry, and one with 20,000
# small entries in 100 folders. The archives are unsigned and extracted with
# no key, so only the extraction itself is measured. Best of RUNS runs each,
# alternating. Target: at least as fast as tar -x.
#
# Each written file is set to mode 755 by running the chmod program, and
# each new folder to 777 the same way; for the small entries the script
# also times that many chmod runs alone, the floor of such an extraction.
#
#   bash bench/extract.sh [BUILD_DIR] [RUNS]     (default build/x64, 3)
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$(cd "${1:-$ROOT/build/x64}" && pwd)
RUNS=${2:-3}
cmake --build "$BUILD" --target bench_extract >/dev/null
exec python3 - "$ROOT" "$BUILD/tests/formats/bench_extract" "$RUNS" <<'PY'
import os, shutil, subprocess, sys, tempfile, time
root, tool, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])
sys.path.insert(0, os.path.join(root, "tools"))
import p2writer as w

work = tempfile.mkdtemp(prefix="bench-extract-")


def timed(command):
    start = time.perf_counter()
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL)
    return time.perf_counter() - start


def case(name, files):
    src = os.path.join(work, name + "-src")
    os.makedirs(src)
    folders = sorted({os.path.dirname(p) for p in files if os.path.dirname(p)})
    for d in folders:
        os.makedirs(os.path.join(src, d), exist_ok=True)
    for path, data in files.items():
        with open(os.path.join(src, path), "wb") as f:
            f.write(data)
    entries = [w.folder_entry(d) for d in folders]
    entries += [w.file_entry(p, d) for p, d in files.items()]
    archive = os.path.join(work, name + ".p2")
    with open(archive, "wb") as f:
        f.write(w.archive(entries))
    tarball = os.path.join(work, name + ".tar")
    subprocess.run(["tar", "-cf", tarball, "-C", src, "."], check=True)
    total = sum(len(d) for d in files.values())
    best_p2 = best_tar = None
    for _ in range(runs):
        target = os.path.join(work, name + "-p2out")
        shutil.rmtree(target, ignore_errors=True)
        os.mkdir(target)
        copy = archive + ".run"
        shutil.copyfile(archive, copy)  # the extraction removes its archive
        t = timed([tool, copy, target])
        best_p2 = t if best_p2 is None else min(best_p2, t)
        target = os.path.join(work, name + "-tarout")
        shutil.rmtree(target, ignore_errors=True)
        os.mkdir(target)
        t = timed(["tar", "-xf", tarball, "-C", target])
        best_tar = t if best_tar is None else min(best_tar, t)
    mib = total / (1 << 20)
    print("%-24s %8.1f MiB  p2 %8.3f s %9.1f MiB/s %9.0f entries/s | tar -x %8.3f s %9.1f MiB/s"
          " | p2/tar speed %.2f" % (name, mib, best_p2, mib / best_p2, len(files) / best_p2,
                                   best_tar, mib / best_tar, best_tar / best_p2))
    if len(files) > 1000:
        runs_alone = len(files) + len(folders)
        probe = os.path.join(work, "probe")
        open(probe, "wb").close()
        start = time.perf_counter()
        for _ in range(runs_alone):
            subprocess.run(["chmod", "-R", "755", "--", probe], check=True)
        alone = time.perf_counter() - start
        print("%-24s %d chmod program runs alone: %.3f s (%.0f%% of the p2 time)"
              % ("", runs_alone, alone, 100 * alone / best_p2))
    shutil.rmtree(src)
    for p in (archive, tarball):
        os.remove(p)


try:
    case("one-256MiB-entry", {"big.bin": os.urandom(256 << 20)})
    small = {}
    for i in range(20000):
        small["d%03d/f%05d.dat" % (i % 100, i)] = os.urandom(512 + (i * 37) % 3584)
    case("20000-small-entries", small)
finally:
    shutil.rmtree(work, ignore_errors=True)
PY
