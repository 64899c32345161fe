#!/bin/sh
# Builds tests/pascal/pascal_host.pas with Free Pascal against
# include/VadrelTesting.pas for one target, checks that its records are laid
# out as c_layout (built from the C header for the same target) says, and runs
# it as a host of the driver.
#
#   run_pascal_host.sh TARGET SOURCE_DIR WORK_DIR C_LAYOUT DRIVER FPC_CACHE
#
# TARGET linux: Debian's fpc, linked against DRIVER's directory (-lVadrelTesting).
# TARGET win32 or win64: Debian ships no Free Pascal for Windows, so the
# Windows runtime (and for win32 the i386 compiler) is built once from
# Debian's fpc-source into FPC_CACHE, which later runs reuse; the host then
# runs beside a copy of DRIVER (the DLL) under cmake/wine-run.sh (32-bit) or
# cmake/wine64-run.sh (64-bit).
#
# Exit 77 (skipped) where Free Pascal, its sources or fpcmake are missing, or
# where the Wine runner declines to run programs here; the win32 host is still
# compiled then, which checks the unit's 32-bit declarations.
target=$1 source=$2 work=$3 c_layout=$4 driver=$5 cache=$6

skip() {
  echo "run_pascal_host.sh: $1; the Pascal host not run" >&2
  exit 77
}
fail() {
  echo "FAILED: $*" >&2
  exit 1
}

command -v ppcx64 >/dev/null || skip "no Free Pascal here (Debian's fp-compiler)"
fpc_version=$(ppcx64 -iV) || fail "ppcx64 -iV"

# windows_rtl CPU OS: makes FPC_CACHE/units/CPU-OS (and for i386 the compiler
# FPC_CACHE/ppc386) from Debian's fpc-source, unless a build by the same
# compiler is already there.
windows_rtl() {
  cpu=$1 os=$2
  sources=/usr/share/fpcsrc/$fpc_version
  [ -d "$sources/rtl" ] || skip "no Free Pascal sources in $sources (Debian's fpc-source)"
  command -v fpcmake >/dev/null || skip "no fpcmake here (Debian's fp-utils)"
  stamp="$cache/built-by"
  [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$(ppcx64 -iW)" ] && return 0
  echo "building Free Pascal's $cpu-$os runtime from $sources into $cache"
  rm -rf "$cache"
  mkdir -p "$cache/src" || fail "cannot make $cache"
  cp -r "$sources/rtl" "$cache/src/" || fail "cannot copy $sources/rtl"
  # The Makefiles' list of the processor's include files, which the
  # sources lack; only dependencies are drawn from it.
  printf 'CPUNAMES=%s math set setjump setjumph\nCPUINCNAMES=$(addsuffix .inc,$(CPUNAMES))\n' "$cpu" \
    >"$cache/src/rtl/$cpu/makefile.cpu"
  (cd "$cache/src/rtl" && fpcmake -Tall -r) >"$cache/build.log" 2>&1 ||
    { cat "$cache/build.log"; fail "fpcmake in rtl"; }
  compiler=ppcx64
  if [ "$cpu" = i386 ]; then
    cp -r "$sources/compiler" "$cache/src/" || fail "cannot copy $sources/compiler"
    # The compiler's message files, which the sources lack, are the installed ones.
    mkdir -p "$cache/src/compiler/msg"
    cp "$(dirname "$(readlink -f "$(command -v ppcx64)")")"/msg/*.msg "$cache/src/compiler/msg/" ||
      fail "no message files of Free Pascal $fpc_version beside ppcx64"
    (cd "$cache/src/compiler" && fpcmake -Tall &&
      make PPC_TARGET=i386 CPU_UNITDIR=i386 compiler FPC="$(command -v ppcx64)") >>"$cache/build.log" 2>&1 ||
      { tail -40 "$cache/build.log"; fail "building the i386 compiler"; }
    cp "$cache/src/compiler/ppc386" "$cache/ppc386" || fail "no ppc386 was built"
    compiler=$cache/ppc386
  fi
  make -C "$cache/src/rtl/$os" all FPC="$(command -v "$compiler")" OS_TARGET="$os" CPU_TARGET="$cpu" \
    >>"$cache/build.log" 2>&1 || { tail -40 "$cache/build.log"; fail "building the $cpu-$os runtime"; }
  rm -rf "$cache/units"
  mv "$cache/src/rtl/units" "$cache/units" && rm -rf "$cache/src" || fail "no $cpu-$os runtime was built"
  ppcx64 -iW >"$stamp"
}

rm -rf "$work"
mkdir -p "$work/units" || fail "cannot make $work"
work=$(cd "$work" && pwd)
case $target in
  linux)
    compile() {
      fpc -Mdelphi -FU"$work/units" -FE"$work" -Fu"$source/include" -Fl"$(dirname "$driver")" \
        "$source/tests/pascal/pascal_host.pas"
    }
    program=$work/pascal_host
    run() { LD_LIBRARY_PATH="$(dirname "$driver")" "$@"; }
    ;;
  win32)
    windows_rtl i386 win32
    compile() {
      "$cache/ppc386" -n -Twin32 -Pi386 -Mdelphi -Fu"$cache/units/i386-win32" -FU"$work/units" -FE"$work" \
        -Fu"$source/include" "$source/tests/pascal/pascal_host.pas"
    }
    program=$work/pascal_host.exe
    run() { sh "$source/cmake/wine-run.sh" "$@"; }
    ;;
  win64)
    windows_rtl x86_64 win64
    compile() {
      ppcx64 -n -Twin64 -Px86_64 -Mdelphi -Fu"$cache/units/x86_64-win64" -FU"$work/units" -FE"$work" \
        -Fu"$source/include" "$source/tests/pascal/pascal_host.pas"
    }
    program=$work/pascal_host.exe
    run() { sh "$source/cmake/wine64-run.sh" "$@"; }
    ;;
  *) fail "no target $target" ;;
esac

compile >"$work/compile.log" 2>&1 || { cat "$work/compile.log"; fail "the Pascal host does not compile for $target"; }
echo "compiled $program for $target with Free Pascal $fpc_version"
case $target in win*) cp "$driver" "$work/" || fail "cannot copy $driver" ;; esac
cd "$work" || fail "cannot enter $work"

# output FILE PROGRAM [ARGS...]: runs the program here, its standard output
# into FILE without a Windows program's CR; a runner's decline skips the test.
output() {
  file=$1
  shift
  run "$@" >"$file.raw" 2>"$file.err"
  status=$?
  tr -d '\r' <"$file.raw" >"$file"
  [ $status -eq 77 ] && skip "$(tail -1 "$file.err")"
  cat "$file.err" >&2
  [ $status -eq 0 ] || fail "$(basename "$1") $2: exit status $status"
}

# The records: the same sizes and offsets as the C header's.
output c-layout.txt "$c_layout"
output pascal-layout.txt "$program" layout
[ -s c-layout.txt ] || fail "c_layout printed nothing"
diff -u c-layout.txt pascal-layout.txt >&2 ||
  fail "the records of include/VadrelTesting.pas (+) are not laid out as include/VadrelTesting.h's (-)"
echo "records laid out as the C header's on $target:"
sed -n 's/ size / /p' c-layout.txt | sed 's/^/  /'

# The host's checks, in its own directory with no counters file yet.
run "$program" >host.raw 2>host.err
status=$?
tr -d '\r' <host.raw
cat host.err >&2
[ $status -eq 77 ] && skip "$(tail -1 host.err)"
[ $status -eq 0 ] || fail "pascal_host: exit status $status"
