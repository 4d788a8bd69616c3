# Shared by the build and test scripts: installs missing dependencies,
# then configures and builds one build folder.
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
JOBS=$(nproc)

ensure_deps() {
  if [ "$(id -u)" = 0 ]; then
    bash "$ROOT/scripts/install-deps.sh"
  elif command -v sudo >/dev/null 2>&1; then
    sudo bash "$ROOT/scripts/install-deps.sh"
  else
    echo "Not root and no sudo: assuming the dependencies are installed." >&2
  fi
}

# build_one NAME [cmake options...]
build_one() {
  local name=$1; shift
  cmake -S "$ROOT" -B "$ROOT/build/$name" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
  cmake --build "$ROOT/build/$name" -j"$JOBS" -- --no-print-directory >"$ROOT/build/$name-build.log" 2>&1 || {
    cat "$ROOT/build/$name-build.log"; echo "Build $name failed." >&2; return 1; }
  grep -E 'warning:' "$ROOT/build/$name-build.log" || true
}

build_all() {
  build_one x64
  build_one i386 -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/i386.cmake"
}
