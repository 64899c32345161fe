#!/bin/sh
# Runs a 32-bit Windows program under Wine, quietly and without a display.
#
# Wine's 32-bit loader is itself a 32-bit Linux program. A kernel that runs
# no 32-bit code (built or booted without IA-32 emulation) cannot start it,
# and a CPU emulator registered for such programs starts it so slowly that a
# test program takes tens of minutes. Either way the program is not run: the
# exit code 77 makes CTest report the test as skipped, with the reason on
# standard error. VADREL_WINE_EMULATED=1 runs it under the emulator all the
# same.
export WINEDEBUG=-all
# winedbg stays off: with it, a crashed program exits 0 and CTest counts it
# as passed.
export WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d"
# Wine takes the ANSI code page from the Unix locale's name (the locale need
# not be installed): Windows-1251, as on the hosts' Cyrillic systems.
export LC_ALL=ru_RU.UTF-8
export WINEARCH=win32
: "${WINEPREFIX:=$HOME/.wine-vadrel32}"
export WINEPREFIX
unset DISPLAY

skip() {
  echo "wine-run.sh: $1; $(basename "$2") not run" >&2
  exit 77
}

loader=/usr/lib/wine/wine
if [ -x "$loader" ] && ! "$loader" --version >/dev/null 2>&1; then
  skip "this machine cannot run 32-bit programs, so it cannot run 32-bit Wine" "$1"
fi
for handler in /proc/sys/fs/binfmt_misc/*; do
  [ -f "$handler" ] || continue
  case "$(basename "$handler") $(sed -n 's/^interpreter //p' "$handler" 2>/dev/null)" in
    *i386*) ;;
    *) continue ;;
  esac
  if grep -q '^enabled' "$handler" 2>/dev/null && [ "${VADREL_WINE_EMULATED:-0}" != 1 ]; then
    skip "32-bit programs run here only under the emulator $(sed -n 's/^interpreter //p' "$handler")" "$1"
  fi
done
exec wine "$@"
