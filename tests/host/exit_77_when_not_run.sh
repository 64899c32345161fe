#!/bin/sh
# Runs a console test (cmake -P run_console.cmake ...) and turns its "not run"
# into the exit code 77 that CTest counts as a skip. The test script leaves
# the file MARKER only when the Wine runner itself declined with 77, so no
# output of the console can make a test skip.
#
#   exit_77_when_not_run.sh MARKER COMMAND [ARGS...]
marker=$1
shift
rm -f "$marker"
"$@"
status=$?
if [ "$status" -eq 0 ] && [ -f "$marker" ]; then
  cat "$marker" >&2
  exit 77
fi
exit "$status"
