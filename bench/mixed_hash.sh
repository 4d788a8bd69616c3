#!/bin/bash
# Mixed-hash (SHA-256 || Keccak-256) throughput against sha256sum, over the
# same 256 MiB file in one run, for each build given (default the x64 and
# the i386 build). Both builds are held against the machine's own
# sha256sum. Targets: at least 0.7 of sha256sum's throughput for x64, 0.5
# for i386.
#
#   bash bench/mixed_hash.sh [BUILD_DIR...]     (default build/x64 build/i386)
#   ROUNDS=9 bash bench/mixed_hash.sh ...        (default 5)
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

# ROUNDS alternating rounds (default 5); the best time of each side counts, since
# other work on the machine only ever makes a run slower. bench_mixed
# times the mixed hash and each of its halves alone over the same reads,
# which gives the bound: with libtomcrypt's SHA-256 and this Keccak on one
# thread, the mixed hash can reach at best 1 / (1/sha + 1/keccak).
rounds=${ROUNDS:-5}
echo "build" "${builds[@]}" >"$work/results"
for round in $(seq $rounds); do
  t0=$(date +%s.%N)
  sha=$(sha256sum "$data" | cut -d' ' -f1)
  echo "sha256sum $(python3 -c "import sys; print(float(sys.argv[2]) - float(sys.argv[1]))" "$t0" "$(date +%s.%N)")" >>"$work/results"
  for i in "${!benches[@]}"; do
    out=$("${benches[$i]}" "$data")
    if [ "${out:0:64}" != "$sha" ]; then
      echo "mismatch: the SHA-256 half of the mixed digest of ${benches[$i]} differs from sha256sum" >&2
      exit 1
    fi
    printf '%s\n' "$out" | tail -n +2 | sed "s/^/$i /" >>"$work/results"
  done
done

python3 - "$work/results" "${benches[@]}" <<'PY'
import sys
lines = open(sys.argv[1]).read().split("\n")
builds = lines[0].split()[1:]
names = sys.argv[2:]
size = 256 * 1024 * 1024
best = {}
for line in lines[1:]:
    f = line.split()
    if not f:
        continue
    key = ("sha256sum",) if f[0] == "sha256sum" else (int(f[0]), f[1])
    best.setdefault(key, []).append(float(f[-1]))
rate = lambda s: size / min(s) / 1e6
print("data: 256 MiB, %d alternating rounds, best of each (MB/s)" % len(best[("sha256sum",)]))
base = rate(best[("sha256sum",)])
print("%-40s %7.1f" % ("sha256sum", base))
for i, name in enumerate(names):
    i386 = open(name, "rb").read(5)[4] == 1   # ELFCLASS32
    target = 0.5 if i386 else 0.7
    mixed, sha, keccak = (rate(best[(i, k)]) for k in ("mixed", "sha256", "keccak"))
    bound = 1 / (1 / sha + 1 / keccak)
    print("%s (%s)" % (builds[i], "i386" if i386 else "x86-64"))
    print("  mixed hash %7.1f   alone: libtomcrypt SHA-256 %.1f, Keccak-256 %.1f" % (mixed, sha, keccak))
    print("  ratio %.2f of sha256sum's throughput (target %.2f: %s)" % (mixed / base, target, "met" if mixed / base >= target else "missed"))
    print("  bound of one thread: 1/(1/sha + 1/keccak) = %.1f MB/s = %.2f of sha256sum; even an endless Keccak gives %.2f;"
          % (bound, bound / base, sha / base))
    need = 1 / (1 / (target * base) - 1 / sha) if target * base < sha else float("inf")
    print("  the target needs a Keccak of %s MB/s (%.1f times this one)" % ("%.0f" % need, need / keccak))
PY
