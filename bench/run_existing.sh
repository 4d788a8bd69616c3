#!/usr/bin/env bash
# The run-existing path's own cost, for each build given (default the x64
# and the i386 build): the wall time from starting the wrapper to the exit
# of the java it starts, minus the time of the same java command started
# directly (from start to exit). The sample wrapper is installed once; then
# both are timed in turn, RUNS times each, and the medians count.
# Target: the wrapper's own cost is at most 10 ms.
#
#   bash bench/run_existing.sh [BUILD_DIR...]     (default build/x64 build/i386)
#   RUNS=31 bash bench/run_existing.sh ...         (default 21)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
builds=("$@")
[ ${#builds[@]} -gt 0 ] || builds=("$here/../build/x64" "$here/../build/i386")
export RUNS=${RUNS:-21}
for build in "${builds[@]}"; do
(
set -- "$build"
source "$here/fixtures.sh"
python3 - "$ROOT" "$BUILD" "$WRAPPER" "$RUNS" <<'PY'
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

    def until_java_exits(cmd):
        # java inherits the wrapper's standard output: the pipe reaches its
        # end when the wrapper and java have both exited.
        t0 = time.perf_counter()
        p = subprocess.Popen(cmd, env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        text = p.stdout.read()
        t = time.perf_counter() - t0
        p.wait()
        if b"E2EUpdater started" not in text:
            raise SystemExit("java did not run from %s" % cmd[0])
        return t * 1000

    until_java_exits([exe])        # warm the page cache for both
    direct, wrapped = [], []
    for _ in range(runs):          # interleaved, so drift hits both alike
        direct.append(until_java_exits(argv))
        wrapped.append(until_java_exits([exe]))
    d, w = statistics.median(direct), statistics.median(wrapped)
    cost = w - d
    print("run-existing path, %s of %s, %d runs each (median ms, start to java's exit)"
          % (os.path.basename(wrapper), build, runs))
    print("  java directly      %8.1f   (min %.1f, max %.1f)" % (d, min(direct), max(direct)))
    print("  through wrapper    %8.1f   (min %.1f, max %.1f)" % (w, min(wrapped), max(wrapped)))
    print("  wrapper's own cost %8.1f ms = %.2f of the 10 ms allowed -> %s; wrapped / direct %.3f"
          % (cost, cost / 10.0, "within target" if cost <= 10.0 else "ABOVE TARGET", w / d))
finally:
    shutil.rmtree(master, ignore_errors=True)
    shutil.rmtree(tmp, ignore_errors=True)
PY
)
done
