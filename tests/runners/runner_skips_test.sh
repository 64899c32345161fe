#!/bin/sh
# The test runners' skips. A test counts as skipped (exit code 77) only when
# a Wine runner itself declined to run the program, for a reason that the
# machine cannot help: cmake/wine-run.sh on a kernel that runs no 32-bit
# programs or that runs them only under a CPU emulator. A broken Wine install
# and a binfmt_misc entry that the kernel would not use for the loader are
# failures. For the console tests, tests/host/exit_77_when_not_run.sh turns
# the runner's decline into 77 and nothing else.
#
#   runner_skips_test.sh CMAKE SOURCE_DIR CONSOLE DRIVER WORK_DIR
cmake=$1 source=$2 console=$3 driver=$4 work=$5
failures=0

fail() {
  echo "FAILED: $*" >&2
  failures=$((failures + 1))
}

rm -rf "$work"
mkdir -p "$work" || exit 1

# --- cmake/wine-run.sh --check ------------------------------------------------

# check NAME EXPECTED_STATUS STDERR_PATTERN [NOT_PATTERN]: runs the check with
# the loader and binfmt_misc directory set up in $work.
check() {
  name=$1 expected=$2 pattern=$3 absent=${4:-}
  VADREL_WINE_LOADER=$loader VADREL_BINFMT_MISC=$work/binfmt sh "$source/cmake/wine-run.sh" --check \
    >"$work/out" 2>"$work/err"
  status=$?
  [ "$status" -eq "$expected" ] || fail "$name: exit status $status, expected $expected: $(cat "$work/err")"
  grep -q "$pattern" "$work/err" || fail "$name: no \"$pattern\" in: $(cat "$work/err")"
  if [ -n "$absent" ] && grep -q "$absent" "$work/err"; then fail "$name: \"$absent\" in: $(cat "$work/err")"; fi
}

# binfmt STATUS [ENTRY_STATE MAGIC MASK]: a binfmt_misc directory whose switch
# is STATUS, with one entry for the emulator /usr/bin/emulator-i386.
binfmt() {
  rm -rf "$work/binfmt"
  mkdir -p "$work/binfmt"
  echo "$1" >"$work/binfmt/status"
  : >"$work/binfmt/register"
  [ $# -gt 1 ] || return 0
  {
    echo "$2"
    echo "interpreter /usr/bin/emulator-i386"
    echo "flags: F"
    echo "offset 0"
    [ -n "$3" ] && echo "magic $3"
    [ -n "$4" ] && echo "mask $4"
    [ -n "$3" ] || echo "extension .exe"
  } >"$work/binfmt/emulator-i386"
}

# A loader that has the ELF header of a 32-bit x86 program (a position
# independent one, type 3) but may not be executed: whenever the check gets as
# far as starting it, it fails the same way on every kernel.
loader=$work/wine
printf '\177ELF\001\001\001\000\000\000\000\000\000\000\000\000\003\000\003\000\001\000\000\000' >"$loader"
head -c 104 /dev/zero >>"$loader"
chmod 0644 "$loader"

# The magic and mask with which an emulator registers for 32-bit x86 programs
# of either type; the same for another machine (32-bit ARM, machine 40).
i386_magic=7f454c4601010100000000000000000002000300
i386_mask=fffffffffffefe00fffffffffffffffffeffffff
arm_magic=7f454c4601010100000000000000000002002800
emulated="only under the emulator /usr/bin/emulator-i386"
not_started="32-bit Wine does not start"

binfmt enabled enabled $i386_magic $i386_mask
check "an emulator registered for the loader" 77 "$emulated; 32-bit Windows programs not run"
VADREL_WINE_EMULATED=1 check "an emulator, run all the same" 1 "$not_started" "$emulated"
binfmt enabled disabled $i386_magic $i386_mask
check "a disabled emulator entry" 1 "$not_started" "$emulated"
binfmt disabled enabled $i386_magic $i386_mask
check "binfmt_misc switched off" 1 "$not_started" "$emulated"
binfmt enabled enabled $arm_magic $i386_mask
check "an emulator for another machine" 1 "$not_started" "$emulated"
binfmt enabled enabled "" ""
check "an entry matched by file name" 1 "$not_started" "$emulated"
binfmt enabled
check "no entries" 1 "$not_started"

loader=$work/no-such-wine
check "no loader" 1 "is missing"
loader=$work/wine64  # the header of a 64-bit x86 program
printf '\177ELF\002\001\001\000\000\000\000\000\000\000\000\000\003\000\076\000\001\000\000\000' >"$loader"
head -c 104 /dev/zero >>"$loader"
check "a loader for another machine" 1 "is not a 32-bit x86 program"

# --- exit_77_when_not_run.sh around run_console.cmake -------------------------

# Stand-ins for the Wine runner, each answering in its own way.
cat >"$work/declines" <<'SCRIPT'
#!/bin/sh
echo "wine64-run.sh: 64-bit Wine is not installed; $(basename "$1") not run" >&2
exit 77
SCRIPT
cat >"$work/declines-on-stdout" <<'SCRIPT'
#!/bin/sh
echo "wine64-run.sh: 64-bit Wine is not installed; $(basename "$1") not run"
exit 77
SCRIPT
cat >"$work/declines-with-1" <<'SCRIPT'
#!/bin/sh
echo "wine-run.sh: this kernel runs no 32-bit programs; $(basename "$1") not run" >&2
exit 1
SCRIPT
cat >"$work/program-answers-77" <<'SCRIPT'
#!/bin/sh
echo "the program's own exit code 77" >&2
exit 77
SCRIPT
cat >"$work/runs" <<'SCRIPT'
#!/bin/sh
exec "$@"
SCRIPT
chmod +x "$work/declines" "$work/declines-on-stdout" "$work/declines-with-1" "$work/program-answers-77" "$work/runs"

# console NAME EXPECTED EMULATOR: the console's --version through the wrapper,
# as a console test runs it; EXPECTED is 0, 77 or "failed" (neither).
console() {
  name=$1 expected=$2 emulator=$3
  marker=$work/console.not-run
  sh "$source/tests/host/exit_77_when_not_run.sh" "$marker" "$cmake" -DCONSOLE="$console" -DDRIVER="$driver" \
    -DEMULATOR="$emulator" -DWORK="$work/console" -DSOURCE="$source" -DEXIT=0 -DARGS=--version \
    "-DMATCH=^vadrel-host " -DNOT_RUN_MARKER="$marker" -P "$source/tests/host/run_console.cmake" \
    >"$work/out" 2>"$work/err"
  status=$?
  case "$expected" in
    failed) [ "$status" -ne 0 ] && [ "$status" -ne 77 ] || fail "$name: exit status $status, expected a failure" ;;
    *) [ "$status" -eq "$expected" ] || fail "$name: exit status $status, expected $expected: $(cat "$work/err")" ;;
  esac
}

console "the runner declines" 77 "$work/declines"
console "the program runs" 0 "$work/runs"
: >"$work/console.not-run"  # left by an earlier run
console "the program runs after an earlier decline" 0 "$work/runs"
console "Wine fails" failed false
console "the program itself answers 77" failed "$work/program-answers-77"
console "a decline on standard output" failed "$work/declines-on-stdout"
console "a decline's text with another exit code" failed "$work/declines-with-1"

if [ "$failures" -ne 0 ]; then
  echo "$failures checks failed" >&2
  exit 1
fi
echo "every runner check passed"
