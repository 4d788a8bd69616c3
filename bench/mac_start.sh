#!/usr/bin/env bash
# How long wrapper-mac takes to reach the updater's main: the time from
# starting the installed application bundle (run-existing, the updater run
# in process on the run thread) to the updater's first line on standard
# output, against the time from starting plain java with the same class,
# class path and arguments to the same line. Off a Mac it runs on GNUstep
# under a private Xvfb (tests/mac/gnustep_env.py), which is started once
# for all rounds. The bundle is installed once; then both are timed in
# turn, ROUNDS times each (interleaved, so that the machine's drift hits
# both alike); the medians and their ratio are printed.
#
#   bash bench/mac_start.sh [BUILD_DIR] [ROUNDS]   (default build/x64, 31)
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$(cd "${1:-$ROOT/build/x64}" && pwd)
ROUNDS=${2:-31}
[ -x "$BUILD/wrapper-mac" ] || { echo "no wrapper-mac in $BUILD (build it first)" >&2; exit 1; }
cmake --build "$BUILD" --target e2e_keccak256 mac_e2e_plugin >/dev/null
python3 "$ROOT/tests/extractor/e2e/make_fixtures.py" "$BUILD" "$ROOT" \
  "$BUILD/tests/extractor/e2e_keccak256" >/dev/null
python3 "$ROOT/tests/mac/e2e/make_mac_fixtures.py" "$BUILD" "$ROOT" \
  "$BUILD/tests/mac/libmac_e2e_plugin.so" >/dev/null
export WRAPPER_EXE="$BUILD/wrapper-mac" WRAPPER_BUILD_DIR="$BUILD" WRAPPER_SOURCE_DIR="$ROOT"
export MAC_E2E_PLUGIN="$BUILD/tests/mac/libmac_e2e_plugin.so" PYTHONDONTWRITEBYTECODE=1
python3 - "$ROOT" "$ROUNDS" <<'PY'
import os, re, statistics, subprocess, sys, time
root, rounds = sys.argv[1], int(sys.argv[2])
sys.path.insert(0, os.path.join(root, "tests", "mac", "e2e"))
import mackit

FIRST_LINE = b"E2EUpdater started\n"


class Bench(mackit.CarriedPluginJre):
    def runTest(self):
        pass


case = Bench()
case.setUp()
try:
    exe = case.carried()
    install = case.run_wrapper(exe)     # installs; the updater runs once
    if install.returncode != 0 or FIRST_LINE.decode() not in install.stdout:
        raise SystemExit("the first run failed:\n" + install.stdout[-3000:])
    # The launch vector of the log is java's command for the same main.
    vector = [a for _, a in sorted((int(n), a) for n, a in re.findall(
        r"\[Extractor\] Argument (\d+): (.*)\n", re.sub(r"\+\d+ *", "", install.stdout)))]
    if not vector:
        raise SystemExit("no launch vector in the log:\n" + install.stdout[-3000:])
    java = [os.path.join(case.jre_paths(mackit.JRE_VERSION)[0], "bin", "java")] + vector[1:]
    env = case.env()

    def to_first_line(cmd):
        t0 = time.perf_counter()
        p = subprocess.Popen(cmd, env=env, cwd=case.path("cwd"), stdin=subprocess.DEVNULL,
                             stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        seen = None
        for line in p.stdout:
            if line.endswith(FIRST_LINE):
                seen = time.perf_counter() - t0
                break
        p.stdout.read()
        if p.wait() != 0 or seen is None:
            raise SystemExit("%s did not reach the updater's main (exit %s)" % (cmd[0], p.returncode))
        return seen * 1000

    to_first_line(java)                 # warm the page cache for both
    to_first_line([exe])
    direct, wrapped = [], []
    for _ in range(rounds):
        direct.append(to_first_line(java))
        wrapped.append(to_first_line([exe]))
    d, w = statistics.median(direct), statistics.median(wrapped)
    qd, qw = statistics.quantiles(direct, n=4), statistics.quantiles(wrapped, n=4)
    print("start to the updater's first line, %d rounds each (ms; median, middle half, min..max)" % rounds)
    print("  plain java      %7.1f   (%.1f to %.1f; %.1f..%.1f)" % (d, qd[0], qd[2], min(direct), max(direct)))
    print("  wrapper-mac     %7.1f   (%.1f to %.1f; %.1f..%.1f)" % (w, qw[0], qw[2], min(wrapped), max(wrapped)))
    print("  wrapper-mac / java %.2f; wrapper-mac's own part %.1f ms" % (w / d, w - d))
finally:
    case.doCleanups()
PY
