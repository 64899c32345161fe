#!/usr/bin/env bash
# Installs what the Linux build needs (the driver, the host console and the
# test programs' headers) on a fresh Debian machine, and nothing else: the
# README's first command (scripts/run-sample.sh) starts with this. Quick when
# everything is already there. scripts/install-deps.sh adds what the other
# builds, the tests and the packages need.
set -euo pipefail

need=()
command -v cmake >/dev/null || need+=(cmake)
command -v ninja >/dev/null || need+=(ninja-build)
command -v g++ >/dev/null || need+=(g++)
dpkg -s libxml2-dev >/dev/null 2>&1 || need+=(libxml2-dev)
# The build configures its tests too, so that the README's second command
# finds the build tree ready; GoogleTest's headers are small.
dpkg -s libgtest-dev >/dev/null 2>&1 || need+=(libgtest-dev)
# The console's command line, JSON output and live panel: header-only.
dpkg -s libcli11-dev >/dev/null 2>&1 || need+=(libcli11-dev)
dpkg -s nlohmann-json3-dev >/dev/null 2>&1 || need+=(nlohmann-json3-dev)
dpkg -s libboost-dev >/dev/null 2>&1 || need+=(libboost-dev)

if [ ${#need[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update
  # Recommended packages are left out: none of them is needed to build, and
  # they are most of the download.
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${need[@]}"
fi
