#!/usr/bin/env bash
# The run-existing path's own cost, for each build given (default the x64
# and the i386 build): the wall time from starting the wrapper to the exit
# of the java it starts, minus the time of the same java command started
# directly (from start to exit). The sample wrapper is installed once; then
# both are timed in turn, RUNS times each; the median of the paired
# differences counts (the machine's drift hits both of a pair alike).
# Target: the wrapper's own cost is at most 10 ms.
#
#   bash bench/run_existing.sh [BUILD_DIR...]     (default build/x64 build/i386)
#   RUNS=31 bash bench/run_existing.sh ...         (default 61)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
builds=("$@")
[ ${#builds[@]} -gt 0 ] || builds=("$here/../build/x64" "$here/../build/i386")
export RUNS=${RUNS:-61}
for build in "${builds[@]}"; do
(
set -- "$build"
source "$here/fixtures.sh"
python3 - "$ROOT" "$BUILD" "$WRAPPER" "$RUNS" <<'PY'
import json, os, shutil, statistics, subprocess, sys, tempfile, threading, time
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
        # end when the wrapper and java have both exited. A thread notes
        # when the started process itself ends (the wrapper ends right
        # after it has spawned java).
        t0 = time.perf_counter()
        p = subprocess.Popen(cmd, env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        ended = []
        waiter = threading.Thread(target=lambda: (p.wait(), ended.append(time.perf_counter())))
        waiter.start()
        text = p.stdout.read()
        t = time.perf_counter() - t0
        waiter.join()
        if b"E2EUpdater started" not in text:
            raise SystemExit("java did not run from %s" % cmd[0])
        return t * 1000, (ended[0] - t0) * 1000

    until_java_exits([exe])        # warm the page cache for both
    direct, wrapped, alone, pairs = [], [], [], []
    for _ in range(runs):          # interleaved, so drift hits both alike
        d, _ = until_java_exits(argv)
        w, a = until_java_exits([exe])
        direct.append(d)
        wrapped.append(w)
        alone.append(a)
        pairs.append(w - d)
    d, w = statistics.median(direct), statistics.median(wrapped)
    cost = statistics.median(pairs)
    # The spread of the pair differences: the middle half of them.
    q = statistics.quantiles(pairs, n=4)
    print("run-existing path, %s of %s, %d runs each (median ms, start to java's exit)"
          % (os.path.basename(wrapper), build, runs))
    print("  java directly      %8.1f   (min %.1f, max %.1f)" % (d, min(direct), max(direct)))
    print("  through wrapper    %8.1f   (min %.1f, max %.1f)" % (w, min(wrapped), max(wrapped)))
    print("  wrapper to its own exit (after spawning java) %.1f   (min %.1f)"
          % (statistics.median(alone), min(alone)))
    print("  wrapper's own cost %8.1f ms (median of the %d paired differences, middle half %.1f to %.1f;"
          " difference of the medians %.1f)" % (cost, runs, q[0], q[2], w - d))
    print("  ratio to the 10 ms allowed: %.2f -> %s; wrapped / direct %.3f"
          % (cost / 10.0, "within target" if cost <= 10.0 else "ABOVE TARGET", w / d))
finally:
    shutil.rmtree(master, ignore_errors=True)
    shutil.rmtree(tmp, ignore_errors=True)
PY
)
done
