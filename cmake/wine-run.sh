#!/bin/sh
# Runs a 32-bit Windows program under Wine, quietly and without a display.
#
#   wine-run.sh PROGRAM [ARGS...]   run it
#   wine-run.sh --check             only tell whether programs would run here
#
# Wine's 32-bit loader is itself a 32-bit Linux program. Two kinds of machine
# cannot run it usefully, and there the program is not run: the exit code 77
# makes CTest report the test as skipped, with the reason on standard error.
#   - A kernel that runs no 32-bit code (built or booted without IA-32
#     emulation): starting the loader, a well-formed 32-bit x86 program,
#     fails with "Exec format error" and nothing else.
#   - A CPU emulator registered (binfmt_misc) for exactly such programs:
#     it would start the loader, so slowly that a test program takes tens of
#     minutes. VADREL_WINE_EMULATED=1 runs it under the emulator all the same.
# Anything else that keeps Wine from starting (the loader or its libraries
# missing, a broken install) is a failure, not a skip: exit code 1.
export WINEDEBUG=-all
# winedbg stays off: with it, a crashed program exits 0 and CTest counts it
# as passed.
export WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d"
export WINEARCH=win32
: "${WINEPREFIX:=$HOME/.wine-vadrel32}"
export WINEPREFIX
unset DISPLAY

# The loader and the kernel's binfmt_misc directory; a test of this script
# points them elsewhere.
loader=${VADREL_WINE_LOADER:-/usr/lib/wine/wine}
binfmt=${VADREL_BINFMT_MISC:-/proc/sys/fs/binfmt_misc}
what=${1:-nothing}
[ "$what" = --check ] && what="32-bit Windows programs"

skip() {
  echo "wine-run.sh: $1; $(basename "$what") not run" >&2
  exit 77
}
broken() {
  echo "wine-run.sh: $1; $(basename "$what") cannot run" >&2
  exit 1
}

# The first bytes of a file in hexadecimal, without blanks.
header_of() {
  od -An -tx1 -v -N "$2" "$1" 2>/dev/null | tr -d ' \n'
}

# Whether the enabled binfmt_misc entry HANDLER matches the file whose header
# (in hexadecimal) is HEADER by its magic bytes, as the kernel would test it.
handler_matches() {
  handler=$1 header=$2
  grep -qx enabled "$handler" 2>/dev/null || return 1
  magic=$(sed -n 's/^magic //p' "$handler")
  [ -n "$magic" ] || return 1  # matched by file name extension, not by contents
  offset=$(sed -n 's/^offset //p' "$handler")
  mask=$(sed -n 's/^mask //p' "$handler")
  data=$header
  skipped=0
  while [ "$skipped" -lt "${offset:-0}" ]; do
    [ -n "$data" ] || return 1
    data=${data#??}
    skipped=$((skipped + 1))
  done
  while [ -n "$magic" ]; do
    [ -n "$data" ] || return 1
    m=${magic%"${magic#??}"} magic=${magic#??}
    d=${data%"${data#??}"} data=${data#??}
    k=ff
    if [ -n "$mask" ]; then
      k=${mask%"${mask#??}"} mask=${mask#??}
    fi
    [ $((0x$d & 0x$k)) -eq $((0x$m & 0x$k)) ] || return 1
  done
  return 0
}

# The ELF header of a 32-bit little-endian x86 executable: class 1, data 1,
# version 1, type 2 (executable) or 3 (shared object), machine 3.
is_i386_elf() {
  case "$1" in
    7f454c46010101??????????????????0?000300*) ;;
    *) return 1 ;;
  esac
  case "$1" in
    ????????????????????????????????0200*|????????????????????????????????0300*) return 0 ;;
  esac
  return 1
}

[ -f "$loader" ] || broken "32-bit Wine is not installed ($loader is missing)"
header=$(header_of "$loader" 128)
is_i386_elf "$header" || broken "$loader is not a 32-bit x86 program"

# With binfmt_misc switched off as a whole the kernel consults none of its
# entries, whatever each of them says.
if grep -qx enabled "$binfmt/status" 2>/dev/null; then
  for handler in "$binfmt"/*; do
    [ -f "$handler" ] || continue
    case "$(basename "$handler")" in status | register) continue ;; esac
    if handler_matches "$handler" "$header" && [ "${VADREL_WINE_EMULATED:-0}" != 1 ]; then
      skip "32-bit programs run here only under the emulator $(sed -n 's/^interpreter //p' "$handler")"
    fi
  done
fi

# Start the loader once. Only the kernel's refusal of the program's format
# means that this machine runs no 32-bit programs.
probe=$(LC_ALL=C "$loader" --version 2>&1)
probed=$?
if [ "$probed" -ne 0 ]; then
  case "$probe" in
    *"Exec format error"*)
      [ "$probed" -eq 126 ] && skip "this kernel runs no 32-bit programs, so it cannot run 32-bit Wine" ;;
  esac
  broken "32-bit Wine does not start (exit status $probed): $probe"
fi

[ "$1" = --check ] && exit 0

# Wine takes the ANSI code page from the Unix locale's name (the locale need
# not be installed): Windows-1251, as on the hosts' Cyrillic systems.
export LC_ALL=ru_RU.UTF-8

. "$(dirname "$0")/wine-prefix.sh"
prepare_prefix wine
exec wine "$@"
