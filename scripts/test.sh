#!/usr/bin/env bash
# Builds everything and runs every test: the package formats' fuzz runs,
# the sanitizer build's unit tests, then the x64 and i386 builds' full
# suites, the configure check of the Apple branch and the check of function
# lengths. Ends with the summaries.
source "$(dirname "$0")/common.sh"
ensure_deps
# libFuzzer targets (clang): only they are built in build/fuzz, and only
# their runs (label fuzz, about 30 s each) are tested there.
CC=clang CXX=clang++ cmake -S "$ROOT" -B "$ROOT/build/fuzz" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DWRAPPER_FUZZ=ON -DWRAPPER_E2E=OFF >/dev/null
cmake --build "$ROOT/build/fuzz" -j"$JOBS" --target fuzz_all -- --no-print-directory >"$ROOT/build/fuzz-build.log" 2>&1 || {
  cat "$ROOT/build/fuzz-build.log"; echo "Build fuzz failed." >&2; exit 1; }
build_one asan -DWRAPPER_SANITIZE=ON -DWRAPPER_E2E=OFF
build_all

status=0
summaries=""
# The Apple branch of the build, configured and generated here (nothing
# compiled): it must name nothing that exists only on this system.
echo "==================== Apple branch configure check ===================="
set +e
bash "$ROOT/scripts/darwin-check.sh"
rc=$?
set -e
if [ "$rc" = 0 ]; then
  summaries="== darwin-check =="$'\n'"passed"$'\n'
else
  status=1
  summaries="== darwin-check =="$'\n'"FAILED"$'\n'
fi
# No function body over 100 lines, Keccak's unrolled rounds apart.
echo "==================== function lengths ===================="
if python3 "$ROOT/scripts/function-lengths.py"; then
  summaries="$summaries== function lengths =="$'\n'"passed"$'\n'
else
  status=1
  summaries="$summaries== function lengths =="$'\n'"FAILED"$'\n'
fi
for b in fuzz asan x64 i386; do
  echo "==================== ctest: $b ===================="
  only=()
  [ "$b" = fuzz ] && only=(-L fuzz)
  set +e
  (cd "$ROOT/build/$b" && ctest -j"$JOBS" --output-on-failure --timeout 600 "${only[@]}") 2>&1 | tee "$ROOT/build/$b-ctest.log"
  rc=${PIPESTATUS[0]}
  set -e
  [ "$rc" = 0 ] || status=1
  line=$(grep -E 'tests passed|No tests were found' "$ROOT/build/$b-ctest.log" | tail -n 1)
  summaries="$summaries== $b =="$'\n'"${line:-ctest did not finish}"$'\n'
done
echo "==================== summary ===================="
printf '%s' "$summaries"
exit $status
