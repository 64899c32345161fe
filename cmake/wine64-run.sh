#!/bin/sh
# Runs a 64-bit Windows program under 64-bit Wine, quietly and without a
# display, in a Wine prefix of its own (a 64-bit prefix cannot be shared with
# the 32-bit one). Exit code 77 makes CTest report the test as skipped where
# 64-bit Wine is not installed.
export WINEDEBUG=-all
# winedbg stays off: with it, a crashed program exits 0 and CTest counts it
# as passed.
export WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d"
: "${WINEPREFIX:=$HOME/.wine-vadrel64}"
export WINEPREFIX
unset DISPLAY
# Wine takes the ANSI code page from the Unix locale's name (the locale need
# not be installed). The requests' 8-bit text is Windows-1251, as on the hosts'
# Cyrillic systems, so the suite runs with that code page.
export LC_ALL=ru_RU.UTF-8

loader=/usr/lib/wine/wine64
if [ ! -x "$loader" ]; then
  loader=$(command -v wine64 2>/dev/null) || {
    echo "wine64-run.sh: 64-bit Wine is not installed; $(basename "$1") not run" >&2
    exit 77
  }
fi

. "$(dirname "$0")/wine-prefix.sh"
prepare_prefix "$loader"
exec "$loader" "$@"
