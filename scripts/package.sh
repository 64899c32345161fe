#!/usr/bin/env bash
# Makes the release packages in dist/: builds each shipped preset (linux,
# windows, windows64) and runs CPack on it.
#
#   scripts/package.sh            all four packages
#   scripts/package.sh PRESET...  only those presets' packages
#
# dist/VadrelTesting-<version>-win32.zip         32-bit Windows DLL (the product)
# dist/VadrelTesting-<version>-win64.zip         64-bit Windows DLL
# dist/VadrelTesting-<version>-Linux-x86_64.tar.gz
# dist/vadrel-testing_<version>_amd64.deb
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

presets=("$@")
if [ ${#presets[@]} -eq 0 ]; then
  presets=(linux windows windows64)
  rm -rf dist
fi
jobs=$(nproc)
mkdir -p dist
for preset in "${presets[@]}"; do
  case "$preset" in
    linux | windows | windows64) ;;
    *) echo "package.sh: no package for the preset $preset" >&2; exit 2 ;;
  esac
  build=build/$preset
  echo "=== ${preset}: configure and build"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  echo "=== ${preset}: packages"
  rm -rf "$build/packages"
  (cd "$build" && cpack -B packages) >"$build/cpack.log" 2>&1 || { cat "$build/cpack.log"; exit 1; }
  for package in "$build"/packages/*.zip "$build"/packages/*.tar.gz "$build"/packages/*.deb; do
    [ -f "$package" ] || continue
    # Every package carries the host's declarations for C and for Pascal.
    case $package in
      *.deb) listing=$(dpkg-deb --contents "$package") ;;
      *) listing=$(cmake -E tar tf "$package") ;;
    esac
    for file in VadrelTesting.h VadrelTesting.pas; do
      grep -q "/include/$file\$" <<<"$listing" || { echo "package.sh: $(basename "$package") holds no include/$file" >&2; exit 1; }
    done
    cp "$package" dist/
    echo "dist/$(basename "$package")"
  done
done
