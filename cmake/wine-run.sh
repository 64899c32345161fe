#!/bin/sh
# Runs a 32-bit Windows program under Wine, quietly and without a display.
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINEARCH=win32
: "${WINEPREFIX:=$HOME/.wine-vadrel32}"
export WINEPREFIX
unset DISPLAY
exec wine "$@"
