#!/bin/bash
# Mixed-hash (SHA-256 || Keccak-256) throughput against sha256sum, over the
# same 256 MiB file in one run, for each build given (default the x64 and
# the i386 build). Both builds are held against the machine's own
# sha256sum. Targets: at least 0.7 of sha256sum's throughput for x64, 0.5
# for i386.
#
#   bash bench/mixed_hash.sh [BUILD_DIR...]     (default build/x64 build/i386)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
builds=("$@")
[ ${#builds[@]} -gt 0 ] || builds=("$root/build/x64" "$root/build/i386")
benches=()
for build in "${builds[@]}"; do
  if [ ! -f "$build/CMakeCache.txt" ]; then
    echo "no configured build in $build" >&2
    exit 1
  fi
  cmake --build "$build" --target bench_mixed -j3 >/dev/null
  benches+=("$(find "$build" -name bench_mixed -type f -perm -u+x | head -n 1)")
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
data=$work/data.bin
head -c $((256 * 1024 * 1024)) /dev/urandom >"$data"
cat "$data" >/dev/null   # every run reads from the page cache

# Three alternating rounds; the best time of each side counts, since
# other work on the machine only ever makes a run slower.
rounds=3
times=()
for round in $(seq $rounds); do
  t0=$(date +%s.%N)
  sha=$(sha256sum "$data" | cut -d' ' -f1)
  times+=("$t0" "$(date +%s.%N)")
  for bench in "${benches[@]}"; do
    t1=$(date +%s.%N)
    out=$("$bench" "$data")
    times+=("$t1" "$(date +%s.%N)")
    if [ "${out:0:64}" != "$sha" ]; then
      echo "mismatch: the SHA-256 half of the mixed digest of $bench differs from sha256sum" >&2
      exit 1
    fi
  done
done

python3 - "${#benches[@]}" "${benches[@]}" "${times[@]}" <<'PY'
import sys
n = int(sys.argv[1])
names = sys.argv[2:2 + n]
t = [float(x) for x in sys.argv[2 + n:]]
size = 256 * 1024 * 1024
per_round = 2 * (n + 1)
rounds = len(t) // per_round
spans = [[t[r * per_round + 2 * i + 1] - t[r * per_round + 2 * i] for r in range(rounds)] for i in range(n + 1)]
print("data: 256 MiB, %d alternating rounds, best of each" % rounds)
def line(label, s):
    print("%-24s %7.3f s  %7.1f MB/s   (all: %s s)" % (label, min(s), size / min(s) / 1e6, ", ".join("%.2f" % x for x in s)))
line("sha256sum", spans[0])
for i, name in enumerate(names):
    build = name.split("/tests/")[0].rstrip("/").split("/")[-1]
    line("mixed hash, " + build, spans[i + 1])
for i, name in enumerate(names):
    build = name.split("/tests/")[0].rstrip("/").split("/")[-1]
    i386 = open(name, "rb").read(5)[4] == 1   # ELFCLASS32
    target = 0.5 if i386 else 0.7
    ratio = min(spans[0]) / min(spans[i + 1])
    print("ratio %-18s %.2f of sha256sum's throughput (target %.2f: %s)" % (build + ":", ratio, target, "met" if ratio >= target else "missed"))
PY
