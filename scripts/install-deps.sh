#!/usr/bin/env bash
# Installs what every build, test and package check needs on a fresh Debian
# machine: what the Linux build needs (scripts/install-build-deps.sh), then
# the rest. Quick when everything is already there.
set -euo pipefail

"$(dirname "$0")/install-build-deps.sh"

need=()
command -v clang >/dev/null || need+=(clang)
dpkg -s libclang-rt-14-dev >/dev/null 2>&1 || need+=(libclang-rt-14-dev)
command -v i686-w64-mingw32-g++-posix >/dev/null || need+=(mingw-w64)
dpkg -s googletest >/dev/null 2>&1 || need+=(googletest)
dpkg -s libbenchmark-dev >/dev/null 2>&1 || need+=(libbenchmark-dev)
command -v wine >/dev/null || need+=(wine)
dpkg -s wine32:i386 >/dev/null 2>&1 || need+=(wine32:i386)
dpkg -s python3-pyte >/dev/null 2>&1 || need+=(python3-pyte)
[ -x /usr/lib/wine/wine64 ] || command -v wine64 >/dev/null || need+=(wine64)
command -v chromium >/dev/null || need+=(chromium)
# The live panel's browser test: node, and npm for its pinned puppeteer-core.
command -v node >/dev/null || need+=(nodejs)
command -v npm >/dev/null || need+=(npm)
# The Pascal host's test: the compiler, and for the Windows builds the
# sources of its Windows runtime and fpcmake, which makes their Makefiles.
command -v fpc >/dev/null || need+=(fp-compiler)
dpkg -s fpc-source >/dev/null 2>&1 || need+=(fpc-source)
command -v fpcmake >/dev/null || need+=(fp-utils)
# The packages and their checks.
command -v dpkg-shlibdeps >/dev/null || need+=(dpkg-dev)
command -v pkg-config >/dev/null || need+=(pkg-config)
command -v lintian >/dev/null || need+=(lintian)
command -v lld-link >/dev/null || need+=(lld)
dpkg -s python3-pefile >/dev/null 2>&1 || need+=(python3-pefile)

if [ ${#need[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo dpkg --add-architecture i386
  $sudo apt-get update
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y "${need[@]}"
fi

# puppeteer-core for the panel's browser test, exactly as tests/panel's
# lockfile pins it; installed again when the lockfile changes.
panel_tests="$(cd "$(dirname "$0")/.." && pwd)/tests/panel"
if [ ! -f "$panel_tests/node_modules/.package-lock.json" ] ||
   [ "$panel_tests/package-lock.json" -nt "$panel_tests/node_modules/.package-lock.json" ]; then
  (cd "$panel_tests" && npm ci --no-audit --no-fund)
fi
