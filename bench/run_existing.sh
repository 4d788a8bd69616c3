#!/usr/bin/env bash
# The run-existing path's cost: wall time from starting the wrapper to the
# Java side's first line, against starting the same java command directly.
# Target: the wrapper adds less than 10 % or 20 ms, whichever is larger.
#
#   bash bench/run_existing.sh [BUILD_DIR] [RUNS]     (default build/x64, 15)
source "$(dirname "$0")/fixtures.sh"
RUNS=${2:-15}

exec python3 - "$ROOT" "$BUILD" "$WRAPPER" "$RUNS" <<'PY'
import json, os, shutil, statistics, subprocess, sys, tempfile, time
root, build, wrapper, runs = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
sys.path.insert(0, os.path.join(root, "bench"))
import benchkit
wrapperkit, fix, bits, app, master = benchkit.setup(root, build, wrapper, "BenchRunExisting")
tmp = tempfile.mkdtemp(prefix="bench-")
try:
    exe = os.path.join(tmp, "wrapper")
    benchkit.write_sample_wrapper(wrapperkit, fix, wrapper, exe, app, bits)
    env = {"PATH": "/usr/bin:/bin", "HOME": tmp, "LANG": "C"}
    out = os.path.join(tmp, "first.json")
    subprocess.run([exe], env=dict(env, E2E_OUT=out), stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, check=True)
    for _ in range(300):
        if os.path.exists(out):
            break
        time.sleep(0.05)
    argv = json.load(open(out))["argv"]   # the launch vector: the direct command

    def first_line(cmd):
        t0 = time.perf_counter()
        p = subprocess.Popen(cmd, env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        for line in p.stdout:
            if line.startswith(b"E2EUpdater started"):
                t = time.perf_counter() - t0
                break
        else:
            raise SystemExit("no first line from %s" % cmd[0])
        p.stdout.close()
        p.wait()
        return t * 1000

    direct, wrapped = [], []
    for _ in range(runs):          # interleaved, so drift hits both alike
        direct.append(first_line(argv))
        wrapped.append(first_line([exe]))
    d, w = statistics.median(direct), statistics.median(wrapped)
    allowed = max(0.10 * d, 20.0)
    print("run-existing path, %s, %d runs each (median, ms)" % (os.path.basename(wrapper), runs))
    print("  java directly      %8.1f   (min %.1f, max %.1f)" % (d, min(direct), max(direct)))
    print("  through wrapper    %8.1f   (min %.1f, max %.1f)" % (w, min(wrapped), max(wrapped)))
    print("  wrapper adds       %8.1f ms, ratio %.3f; allowed %.1f ms -> %s"
          % (w - d, w / d, allowed, "within target" if w - d <= allowed else "ABOVE TARGET"))
finally:
    shutil.rmtree(master, ignore_errors=True)
    shutil.rmtree(tmp, ignore_errors=True)
PY
