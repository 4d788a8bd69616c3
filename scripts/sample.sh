#!/usr/bin/env bash
# The main job: builds everything, then shows what was built.
source "$(dirname "$0")/common.sh"
ensure_deps
bash "$ROOT/scripts/build.sh"
