# Sourced by the wrapper benchmarks: picks the build folder (first
# argument, default build/x64) and its wrapper, and makes the test fixtures
# (Java updater stand-in, jlink JRE, signing key) there.
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=$(cd "${1:-$ROOT/build/x64}" && pwd)
WRAPPER=""
for w in "$BUILD"/wrapper-linux64 "$BUILD"/wrapper-linux32; do [ -x "$w" ] && WRAPPER=$w; done
[ -n "$WRAPPER" ] || { echo "no wrapper in $BUILD (build it first)" >&2; exit 1; }
cmake --build "$BUILD" --target e2e_keccak256 >/dev/null
python3 "$ROOT/tests/extractor/e2e/make_fixtures.py" "$BUILD" "$ROOT" \
  "$BUILD/tests/extractor/e2e_keccak256" >/dev/null
