#!/usr/bin/env bash
# Configures and generates the Apple branch of the build here
# (cmake/darwin-check.cmake) into build/darwin-check, then fails when the
# generated build names a file, target or program that exists only on this
# kind of system: Debian's GoogleTest sources or multiarch folders, GNUstep,
# Xvfb, the JDK's Linux folders, the Linux desktop layer and its tests
# (linux/, tests/linux/), the stand-ins of mac/compat/, or a library
# by a name that is neither a target nor one of the system's.
source "$(dirname "$0")/common.sh"
out=$ROOT/build/darwin-check
rm -rf "$out"
mkdir -p "$ROOT/build"
if ! cmake -S "$ROOT" -B "$out" -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/darwin-check.cmake" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo >"$out.log" 2>&1; then
  cat "$out.log"
  echo "Apple branch: configure failed." >&2
  exit 1
fi
# What the generated build runs and links: test commands, compile and link
# lines, custom commands.
mapfile -t files < <(find "$out" -path "$out/CMakeFiles/[0-9]*" -prune -o \
  \( -name CTestTestfile.cmake -o -name build.make -o -name flags.make -o -name link.txt \) -print)
found=0
report() { echo "Apple branch names $1"; found=1; }
# Paths and programs of this machine alone.
only_here='/usr/src/googletest|x86_64-linux-gnu|i386-linux-gnu|/usr/lib/jvm|gnustep|GNUstep|Xvfb|gdnc|/mac/compat/|_linux\.cpp|/linux/'
while IFS= read -r hit; do report "what exists only here: $hit"; done < <(grep -HoE "[^ \"]*($only_here)[^ \"]*" "${files[@]}" | sort -u)
# Libraries by name: a name that is no target of the build becomes -lname.
system_libs='tomcrypt|tommath|pthread|m|c|dl|z'
while IFS= read -r hit; do
  report "a library that is neither a target nor the system's: $hit"
done < <(grep -HoE "(^| )-l[A-Za-z0-9_+.-]+" "${files[@]}" | grep -vE ":( |)-l($system_libs)$" | sort -u)
if [ "$found" != 0 ]; then
  echo "Apple branch: check failed." >&2
  exit 1
fi
echo "Apple branch: configured and generated, nothing of this system named (${#files[@]} files checked)"
