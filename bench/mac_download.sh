#!/usr/bin/env bash
# Resident size of a process around the macOS downloader's downloads (on
# GNUstep, through the stand-in of mac/compat/): before and after one
# download of SIZE_MB (default 600) from a local HTTP server, then after
# COUNT (default 1000) downloads of 100 KB, about 0.2 s each. Target: a few
# MB of growth at most, since wrapper-mac keeps the process while the JVM
# runs in it. The large download is the process's first transfer; the
# body goes to the file as it comes, so the peak stays near the start.
# Last, a server that sends header lines without end (at most 2 GiB): the
# download fails once the headers pass their limit, within a fraction of a
# second, and the resident size does not grow.
#
#   bash bench/mac_download.sh [BUILD_DIR] [SIZE_MB] [COUNT]   (default build/x64, 600, 1000)
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$(cd "${1:-$ROOT/build/x64}" && pwd)
SIZE_MB=${2:-600}
COUNT=${3:-1000}
cmake --build "$BUILD" --target bench_mac_download >/dev/null
work=$(mktemp -d "${TMPDIR:-/tmp}/bench-mac-download-XXXXXX")
server=
cleanup() {
  if [ -n "$server" ]; then
    kill "$server" 2>/dev/null || true
    wait "$server" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
mkdir "$work/served"
head -c $((SIZE_MB << 20)) /dev/urandom >"$work/served/large.bin"
head -c 102400 /dev/urandom >"$work/served/small.bin"
python3 - "$work/served" "$work/port" <<'PY' &
import functools, http.server, os, sys
class Handler(http.server.SimpleHTTPRequestHandler):
    def do_GET(self):
        if self.path != "/endless-headers":
            return super().do_GET()
        self.wfile.write(b"HTTP/1.1 200 OK\r\n")
        line = b"X-Filler: " + b"h" * 90 + b"\r\n"
        try:
            for _ in range((2 << 30) // len(line)):
                self.wfile.write(line)
        except OSError:
            pass
        self.close_connection = True
    def log_message(self, *args):
        pass
handler = functools.partial(Handler, directory=sys.argv[1])
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
with open(sys.argv[2] + ".tmp", "w") as f:
    f.write(str(server.server_address[1]))
os.rename(sys.argv[2] + ".tmp", sys.argv[2])
server.serve_forever()
PY
server=$!
for _ in $(seq 100); do [ -s "$work/port" ] && break; sleep 0.1; done
port=$(cat "$work/port")
echo "download of $SIZE_MB MiB, then $COUNT of 100 KiB, then endless headers, from 127.0.0.1:$port"
rc=0
python3 "$ROOT/tests/mac/gnustep_env.py" -- "$BUILD/tests/mac/bench_mac_download" \
  "http://127.0.0.1:$port/large.bin" "http://127.0.0.1:$port/small.bin" "$work/out.bin" "$COUNT" \
  "http://127.0.0.1:$port/endless-headers" 2>/dev/null || rc=$?
exit $rc
