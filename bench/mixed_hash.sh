#!/bin/bash
# Mixed-hash (SHA-256 || Keccak-256) throughput against sha256sum, both
# over the same 256 MiB file in one run. Target: at least 0.5 times the
# throughput of sha256sum.
#
#   bash bench/mixed_hash.sh [BUILD_DIR]     (default build/x64)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/x64}
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" >/dev/null
fi
cmake --build "$build" --target bench_mixed -j8 >/dev/null
bench=$(find "$build" -name bench_mixed -type f -perm -u+x | head -n 1)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
data=$work/data.bin
head -c $((256 * 1024 * 1024)) /dev/urandom >"$data"
cat "$data" >/dev/null   # both runs read from the page cache

now() { date +%s.%N; }
t0=$(now)
sha=$(sha256sum "$data" | cut -d' ' -f1)
t1=$(now)
out=$("$bench" "$data")
t2=$(now)

if [ "${out:0:64}" != "$sha" ]; then
  echo "mismatch: the SHA-256 half of the mixed digest differs from sha256sum" >&2
  exit 1
fi

python3 - "$t0" "$t1" "$t2" <<'PY'
import sys
size = 256 * 1024 * 1024
t0, t1, t2 = (float(x) for x in sys.argv[1:])
sha, mixed = t1 - t0, t2 - t1
print("data:       256 MiB")
print("sha256sum:  %7.3f s  %7.1f MB/s" % (sha, size / sha / 1e6))
print("mixed hash: %7.3f s  %7.1f MB/s" % (mixed, size / mixed / 1e6))
ratio = sha / mixed
print("ratio:      %.2f of sha256sum's throughput (target 0.50: %s)" % (ratio, "met" if ratio >= 0.5 else "missed"))
PY
