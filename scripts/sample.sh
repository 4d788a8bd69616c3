#!/usr/bin/env bash
# The main job: installs the dependencies, builds both builds, then builds
# a sample wrapper from the project's own test fixtures (a small Java
# updater and a jlink JRE), runs it under an App Name of its own, and shows
# what it installed and launched: the master folder's tree and what the
# Java side received. The master folder is removed at the end.
source "$(dirname "$0")/common.sh"
ensure_deps
build_all

BUILD="$ROOT/build/x64"
echo "== Fixtures (Java updater stand-in, jlink JRE, signing key)"
python3 "$ROOT/tests/extractor/e2e/make_fixtures.py" "$BUILD" "$ROOT" \
  "$BUILD/tests/extractor/e2e_keccak256"
FIX="$BUILD/e2e/fixtures"

APP="Sample$$"
HOME_DIR=$(getent passwd "$(id -u)" | cut -d: -f6)
MASTER="$HOME_DIR/.Skelvane/Skelvane-$APP"
WORK=$(mktemp -d)
cleanup() { rm -rf "$MASTER" "$WORK"; }
trap cleanup EXIT

echo "== Building the sample wrapper $WORK/$APP"
python3 "$ROOT/tools/wrapperkit.py" wrapper --template "$BUILD/wrapper-linux64" --out "$WORK/$APP" \
  --app-name "$APP" --fh-version 1 --updater-dir "$FIX/updater" \
  --main-class E2EUpdater --compat-class E2ECompat \
  --jre-version 17 --jre-entry "$FIX/jre.p2.l2" --jre-name SampleJRE \
  --key "$FIX/key.pem" --keccak-helper "$BUILD/tests/extractor/e2e_keccak256" \
  --update-url http://placeholder/updates/ --param greeting=hello
ls -l "$WORK/$APP"

echo "== Running it (first run: installs the updater and the JRE, then starts the updater)"
rc=0
(cd "$WORK" && env -u DISPLAY E2E_OUT="$WORK/java-side.json" "./$APP" first-argument) \
  > "$WORK/wrapper.out" 2>&1 || rc=$?
echo "exit code $rc; last lines of its output:"
tail -n 12 "$WORK/wrapper.out"
for _ in $(seq 100); do [ -f "$WORK/java-side.json" ] && break; sleep 0.1; done

echo "== Master folder $MASTER"
(cd "$MASTER" && find . -mindepth 1 -maxdepth 2 | sort | sed 's|^\./||')
(cd "$MASTER" && for d in Skelvane-*-complete; do
   echo "$d: $(find "$d" -type f | wc -l) files, $(du -sh "$d" | cut -f1)"; done)

echo "== What the Java side received"
python3 - "$WORK/java-side.json" <<'PY'
import json, sys
rec = json.load(open(sys.argv[1]))
print("program:   ", rec["exe"])
print("java.home: ", rec["java_home"])
print("argv:")
for a in rec["argv"]:
    print("   ", a)
print("launch properties:")
for k, v in rec["props"]:
    print("    %-34s %s" % (k, v if len(v) <= 60 else v[:57] + "..."))
PY

echo "== Second run: everything is installed, so it only launches"
rm -f "$WORK/java-side.json"
(cd "$WORK" && env -u DISPLAY E2E_OUT="$WORK/java-side.json" "./$APP") > "$WORK/wrapper2.out" 2>&1 || true
grep -E "just run|Running without extraction" "$WORK/wrapper2.out" | sed 's/^+[0-9]* *//' || true
for _ in $(seq 100); do [ -f "$WORK/java-side.json" ] && break; sleep 0.1; done
if [ -f "$WORK/java-side.json" ]; then echo "the Java side started again"; fi
echo "== Removing $MASTER"
