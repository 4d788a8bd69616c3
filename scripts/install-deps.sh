#!/usr/bin/env bash
# Installs everything the build and the tests need on a Debian 12 machine.
# Run as root. Idempotent: quiet when everything is already there.
set -euo pipefail

AMD64_PKGS="g++ g++-multilib cmake make pkg-config googletest libgtest-dev
 libcurl4-openssl-dev libpng-dev zlib1g-dev libx11-dev libtomcrypt-dev libtommath-dev
 xvfb x11-apps x11-utils lzma-alone openjdk-17-jdk-headless python3 openssl
 clang libclang-rt-14-dev valgrind git
 libgnustep-gui-dev gnustep-back0.29 gobjc++ gnustep-make"
# GNUstep (the last four of AMD64_PKGS): Foundation and AppKit, against which
# the macOS programs are built and tested here.
I386_PKGS="libcurl4-openssl-dev:i386 libpng-dev:i386 zlib1g-dev:i386 libx11-dev:i386
 libtomcrypt-dev:i386 libtommath-dev:i386 pkgconf:i386 libc6-dbg:i386"

missing() {
  local p out=""
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || out="$out $p"
  done
  echo "$out"
}

if ! dpkg --print-foreign-architectures | grep -qx i386; then
  dpkg --add-architecture i386
  NEED_UPDATE=1
fi

todo=$(missing $AMD64_PKGS $I386_PKGS)
if [ -n "$todo" ]; then
  echo "Installing:$todo"
  apt-get update -qq
  # shellcheck disable=SC2086
  apt-get install -y -qq --no-install-recommends $todo >/dev/null
elif [ -n "${NEED_UPDATE:-}" ]; then
  apt-get update -qq
fi
