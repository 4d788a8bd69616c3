#!/usr/bin/env bash
# Builds everything and runs every test: the sanitizer build's unit tests,
# then the x64 and i386 builds' full suites. Ends with the CTest summaries.
source "$(dirname "$0")/common.sh"
ensure_deps
build_one asan -DWRAPPER_SANITIZE=ON -DWRAPPER_E2E=OFF
build_all

status=0
summaries=""
for b in asan x64 i386; do
  echo "==================== ctest: $b ===================="
  set +e
  (cd "$ROOT/build/$b" && ctest -j"$JOBS" --output-on-failure --timeout 600) 2>&1 | tee "$ROOT/build/$b-ctest.log"
  rc=${PIPESTATUS[0]}
  set -e
  [ "$rc" = 0 ] || status=1
  line=$(grep -E 'tests passed|No tests were found' "$ROOT/build/$b-ctest.log" | tail -n 1)
  summaries="$summaries== $b =="$'\n'"${line:-ctest did not finish}"$'\n'
done
echo "==================== summary ===================="
printf '%s' "$summaries"
exit $status
