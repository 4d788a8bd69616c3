#!/usr/bin/env bash
# libFuzzer executions of each fuzz target in the time the CI gives it
# (30 s), one target at a time, started from the kept corpus with the CI's
# options (new inputs go to a scratch folder). Target: each archive target
# reaches at least 1,000,000 executions.
#
#   bash bench/fuzz_execs.sh [FUZZ_BUILD_DIR] [SECONDS]   (default build/fuzz, 30)
#
# The build folder is one configured with clang and -DWRAPPER_FUZZ=ON, as
# scripts/test.sh makes build/fuzz.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$(cd "${1:-$ROOT/build/fuzz}" && pwd)
SECONDS_EACH=${2:-30}
SOURCE=$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$BUILD/CMakeCache.txt")
cmake --build "$BUILD" --target fuzz_all -j3 >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf '%-12s %12s %10s   %s\n' target executions "per s" "against the target"
for target in fields markers archive archive_key; do
  leaks=1
  [[ $target == archive* ]] && leaks=0
  mkdir -p "$work/$target"
  ASAN_OPTIONS=detect_leaks=$leaks "$BUILD/tests/formats/fuzz_$target" -max_total_time="$SECONDS_EACH" \
    -timeout=10 -rss_limit_mb=2048 -detect_leaks=$leaks -artifact_prefix="$work/$target-" \
    "$work/$target" "$SOURCE/tests/formats/fuzz-corpus/$target" >"$work/$target.log" 2>&1 || {
      tail -n 20 "$work/$target.log"; echo "fuzz_$target failed" >&2; exit 1; }
  runs=$(sed -n 's/^Done \([0-9]*\) runs in \([0-9]*\) second.*/\1 \2/p' "$work/$target.log")
  [ -n "$runs" ] || { tail -n 5 "$work/$target.log"; echo "no run count from fuzz_$target" >&2; exit 1; }
  python3 - "$target" $runs "$SECONDS_EACH" <<'PY'
import sys
target, runs, took, limit = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
in30 = runs * 30.0 / limit
if target.startswith("archive"):
    verdict = "%.3f of 1 M in 30 s: %s" % (in30 / 1e6, "met" if in30 >= 1e6 else "missed")
else:
    verdict = "(no target)"
print("%-12s %12d %10.0f   %s" % (target, runs, runs / max(took, 1), verdict))
PY
done
