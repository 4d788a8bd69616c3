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

# Three alternating rounds; the best time of each side counts, since
# other work on the machine only ever makes a run slower.
rounds=3
times=()
for round in $(seq $rounds); do
  t0=$(date +%s.%N)
  sha=$(sha256sum "$data" | cut -d' ' -f1)
  t1=$(date +%s.%N)
  out=$("$bench" "$data")
  t2=$(date +%s.%N)
  if [ "${out:0:64}" != "$sha" ]; then
    echo "mismatch: the SHA-256 half of the mixed digest differs from sha256sum" >&2
    exit 1
  fi
  times+=("$t0" "$t1" "$t2")
done

python3 - "${times[@]}" <<'PY'
import sys
size = 256 * 1024 * 1024
t = [float(x) for x in sys.argv[1:]]
sha = [t[i + 1] - t[i] for i in range(0, len(t), 3)]
mixed = [t[i + 2] - t[i + 1] for i in range(0, len(t), 3)]
print("data:       256 MiB, %d alternating rounds, best of each" % len(sha))
print("sha256sum:  %7.3f s  %7.1f MB/s   (all: %s s)" % (min(sha), size / min(sha) / 1e6, ", ".join("%.2f" % x for x in sha)))
print("mixed hash: %7.3f s  %7.1f MB/s   (all: %s s)" % (min(mixed), size / min(mixed) / 1e6, ", ".join("%.2f" % x for x in mixed)))
ratio = min(sha) / min(mixed)
print("ratio:      %.2f of sha256sum's throughput (target 0.50: %s)" % (ratio, "met" if ratio >= 0.5 else "missed"))
PY
