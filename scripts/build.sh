#!/usr/bin/env bash
# Builds both deliverable builds (build/x64 and build/i386).
source "$(dirname "$0")/common.sh"
ensure_deps
build_all
echo "Built:"
find "$ROOT/build/x64" "$ROOT/build/i386" -maxdepth 2 -type f -name 'wrapper-linux*' -perm -u+x | sed "s|$ROOT/||"
