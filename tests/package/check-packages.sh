#!/usr/bin/env bash
# Checks the packages that scripts/package.sh left in dist/, as their users
# meet them: each archive is unpacked into a temporary directory and must hold
# exactly the files the install rules name, under one top-level folder; the
# README's C host example is built against each unpacked tree (CMake's
# find_package and pkg-config on Linux, the import libraries with MinGW on
# Windows) and run, and so is its Pascal host example, with Free Pascal
# through the packaged unit (for Windows, with the Free Pascal runtime that
# the windows suites' pascal_host test built; skipped without it); the
# Windows binaries import system DLLs only, export the twelve names and carry
# the project's version; the Debian package passes lintian without errors and
# works from a throwaway root.
#
#   tests/package/check-packages.sh [DIST]      (DIST: dist/)
#
# A Windows program runs under cmake/wine-run.sh (32-bit) or
# cmake/wine64-run.sh (64-bit); where they decline (exit 77: no 32-bit Wine
# here, or no 64-bit Wine), the check is skipped with their reason.
# Exit status 0 when nothing failed.
set -uo pipefail
cd "$(dirname "$0")/../.."
source_dir=$PWD
dist=$(cd "${1:-dist}" && pwd) || exit 2

version=$(sed -n 's/^project(VadrelTesting VERSION \([0-9][0-9.]*\).*/\1/p' CMakeLists.txt)
major=${version%%.*}
[ -n "$version" ] || { echo "check-packages.sh: no version in CMakeLists.txt" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/vadrel-packages.XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0
skips=0

ok() { echo "ok       $*"; }
failed() {
  echo "FAILED   $*"
  failures=$((failures + 1))
}
skipped() {
  echo "skipped  $*"
  skips=$((skips + 1))
}
# check DESCRIPTION COMMAND...: the command's output is shown only when it fails.
check() {
  local what=$1 log
  shift
  log=$work/check.log
  if "$@" >"$log" 2>&1; then
    ok "$what"
  else
    failed "$what"
    sed 's/^/         | /' "$log" | tail -40
    return 1
  fi
}

examples=$(cd examples && find . -type f | sed 's|^\./||' | sort)

# The files every package must hold, one a line, relative to its top folder.
windows_manifest() {
  printf '%s\n' bin/VadrelTesting.dll bin/vadrel-host.exe include/VadrelTesting.h include/VadrelTesting.pas \
    lib/VadrelTesting.def lib/VadrelTesting.lib lib/libVadrelTesting.dll.a \
    README.md CHANGELOG.md LICENSE
  sed 's|^|examples/|' <<<"$examples"
}
linux_manifest() {  # linux_manifest PREFIX LICENSE-NAME CHANGELOG-NAME
  local p=$1
  printf '%s\n' "$p"bin/vadrel-host "$p"include/VadrelTesting.h "$p"include/VadrelTesting.pas \
    "$p"lib/libVadrelTesting.so "$p"lib/libVadrelTesting.so.$major "$p"lib/libVadrelTesting.so.$version \
    "$p"lib/cmake/VadrelTesting/VadrelTestingConfig.cmake \
    "$p"lib/cmake/VadrelTesting/VadrelTestingConfigVersion.cmake \
    "$p"lib/cmake/VadrelTesting/VadrelTestingTargets.cmake \
    "$p"lib/cmake/VadrelTesting/VadrelTestingTargets-relwithdebinfo.cmake \
    "$p"lib/pkgconfig/vadrel-testing.pc \
    "$p"share/doc/vadrel-testing/README.md "$p"share/doc/vadrel-testing/"$2" "$p"share/doc/vadrel-testing/"$3"
  sed "s|^|${p}share/doc/vadrel-testing/examples/|" <<<"$examples"
}

# same_files ROOT MANIFEST-FILE: the tree holds exactly the manifest's files.
same_files() {
  local root=$1 manifest=$2
  (cd "$root" && find . \( -type f -o -type l \) | sed 's|^\./||' | sort) >"$work/found.txt"
  sort "$manifest" >"$work/expected.txt"
  if ! diff -u "$work/expected.txt" "$work/found.txt" >"$work/diff.txt"; then
    echo "missing (-) and unexpected (+) files:"
    grep '^[-+][^-+]' "$work/diff.txt"
    return 1
  fi
}

# no_build_tree ROOT: no text file names the source or build tree.
no_build_tree() {
  if grep -rIl -e "$source_dir" "$1"; then
    echo "these files name $source_dir"
    return 1
  fi
}

# unpack ARCHIVE DIR TOP: unpack into DIR; the archive holds one folder, TOP.
unpack() {
  local archive=$1 dir=$2 top=$3
  mkdir -p "$dir"
  (cd "$dir" && cmake -E tar xf "$archive") || return 1
  local entries
  entries=$(ls -A "$dir")
  if [ "$entries" != "$top" ]; then
    echo "top level holds: $entries (expected the one folder $top)"
    return 1
  fi
}

# run_example DIR COMMAND...: runs a built host example in DIR (the driver
# keeps its files beside the program) and checks what it did: a device
# registered, one receipt printed, the device released with its counters saved.
run_example() {
  local dir=$1
  shift
  (cd "$dir" && "$@") >"$dir/output.raw" 2>"$dir/errors.txt"
  local status=$?
  tr -d '\r' <"$dir/output.raw" >"$dir/output.txt"  # a Windows program's CR LF lines
  cat "$dir/output.txt"
  [ $status -eq 77 ] && { cat "$dir/errors.txt" >&2; return 77; }
  [ $status -eq 0 ] || { echo "exit status $status"; cat "$dir/errors.txt"; return 1; }
  grep -q 'kind 3: Driver successfully initialized' "$dir/output.txt" || { echo "no registration event"; return 1; }
  grep -q '^document 1, sales 300$' "$dir/output.txt" || { echo "the receipt was not counted"; return 1; }
  grep -q 'refused' "$dir/output.txt" && { echo "the receipt was refused"; return 1; }
  # The release saves the counters: device 1 has one receipt.
  local ini=$dir/VadrelTestingDrv.ini
  [ -f "$ini" ] || { echo "no counters file beside the program"; return 1; }
  tr -d '\r' <"$ini" | grep -qi '^LastReceiptNum1=1$' || { echo "counters file:"; cat "$ini"; return 1; }
}

# run_windows_example NAME RUNNER DIR COMMAND...: run_example, or a skip with
# the runner's reason when it cannot run the program here.
run_windows_example() {
  local what=$1 dir=$3
  shift 3
  run_example "$dir" "$@" >"$work/run.log" 2>&1
  case $? in
    0) ok "$what" ;;
    77) skipped "$what: $(tail -1 "$dir/errors.txt")" ;;
    *) failed "$what"; sed 's/^/         | /' "$work/run.log" | tail -30 ;;
  esac
}

# ------------------------------------------------------------------ README
readme_example() {
  awk '/^```c$/ { inside = 1; next } /^```$/ { inside = 0 } inside' README.md >"$work/readme-example.c"
  diff -u examples/host-example.c "$work/readme-example.c"
}
check "README: its C host example is examples/host-example.c" readme_example
readme_pascal_example() {
  awk '/^```pascal$/ { inside = 1; next } /^```$/ { inside = 0 } inside' README.md >"$work/readme-example.pas"
  diff -u examples/host-example.pas "$work/readme-example.pas"
}
check "README: its Pascal host example is examples/host-example.pas" readme_pascal_example

# ------------------------------------------------------------------ Windows
check_windows() {  # check_windows BITS TRIPLE RUNNER
  local bits=$1 triple=$2 runner=$3
  local name=VadrelTesting-$version-win$bits
  local zip=$dist/$name.zip root=$work/win$bits/$name
  echo "=== $name.zip"
  if [ ! -f "$zip" ]; then
    failed "$name.zip: not in $dist"
    return
  fi
  check "$name.zip: unpacks into the one folder $name" unpack "$zip" "$work/win$bits" "$name" || return
  windows_manifest >"$work/manifest.txt"
  check "$name.zip: holds the files the install rules name, and nothing else" same_files "$root" "$work/manifest.txt"
  check "$name.zip: no file names the source or build tree" no_build_tree "$root"

  local objdump=$triple-objdump
  system_dlls() {
    local file=$1 dlls
    dlls=$("$objdump" -p "$file" | sed -n 's/^\tDLL Name: //p')
    [ -n "$dlls" ] || { echo "no imports read from $file"; return 1; }
    echo "imports: $(echo $dlls)"
    local dll bad=0
    for dll in $dlls; do
      case "${dll,,}" in
        kernel32.dll | msvcrt.dll | ole32.dll | oleaut32.dll | user32.dll | advapi32.dll | shell32.dll | \
          ws2_32.dll | mswsock.dll | rpcrt4.dll | ntdll.dll | bcrypt.dll | shlwapi.dll | api-ms-win-*.dll) ;;
        *) echo "not a system DLL: $dll"; bad=1 ;;
      esac
    done
    return $bad
  }
  check "$name.zip: VadrelTesting.dll imports system DLLs only" system_dlls "$root/bin/VadrelTesting.dll"
  check "$name.zip: vadrel-host.exe imports system DLLs only" system_dlls "$root/bin/vadrel-host.exe"

  exports() {
    "$objdump" -p "$root/bin/VadrelTesting.dll" |
      awk '/^\[Ordinal\/Name Pointer\] Table/ { t = 1; next } t && /^\t\[/ { print $NF; next } t { exit }' |
      sort >"$work/exports.txt"
    printf '%s\n' VadrelCustomerDisplay VadrelDone VadrelFiscalDocument VadrelGetLastLogicError VadrelGetOptions \
      VadrelGetStatus VadrelGetZReportData VadrelInit VadrelMaxProtocolSupported VadrelOpenDrawer VadrelProgram \
      VadrelUnfiscalPrint | diff -u - "$work/exports.txt"
  }
  check "$name.zip: VadrelTesting.dll exports the twelve names, undecorated" exports

  # The 32-bit DLL's binary interface and the Windows it needs, read from the
  # file (no 32-bit program has to run): each stdcall export pops exactly its
  # arguments, VadrelDone takes its argument in EAX and pops nothing, and
  # every import is in the list of what Windows Vista has. Both checks are
  # seen to fail on a DLL built with two conventions changed.
  if [ "$bits" = 32 ]; then
    check "$name.zip: each stdcall export of VadrelTesting.dll pops its arguments, VadrelDone takes EAX (read, not run)" \
      /usr/bin/python3 tests/package/check_win32_dll.py calling "$root/bin/VadrelTesting.dll" \
      "$root/include/VadrelTesting.h"
    check "$name.zip: VadrelTesting.dll imports only what Windows Vista has, as README.md says" \
      /usr/bin/python3 tests/package/check_win32_dll.py imports "$root/bin/VadrelTesting.dll" \
      tests/package/windows-imports.txt "$root/README.md"
    convention_mutant() {
      local dll=$work/mutant/VadrelTesting.dll out
      mkdir -p "$work/mutant"
      "$triple-gcc" -O2 -shared -Wl,--kill-at -D_WIN32_WINNT=0x0602 -o "$dll" tests/package/convention_mutant.c ||
        return 1
      out=$(/usr/bin/python3 tests/package/check_win32_dll.py calling "$dll" "$root/include/VadrelTesting.h") &&
        { echo "the calling check passed the mutant"; return 1; }
      echo "$out"
      [ "$(grep -c ' bytes): ' <<<"$out")" = 2 ] &&
        grep -q '^VadrelGetStatus (stdcall, 12 bytes): .* returns with ret, not ret \$0xc$' <<<"$out" &&
        grep -q '^VadrelDone (eax, 0 bytes): .* returns with ret \$0x4, not ret; does not take its argument in EAX' \
          <<<"$out" || { echo "not the two failures the mutant carries"; return 1; }
      out=$(/usr/bin/python3 tests/package/check_win32_dll.py imports "$dll" tests/package/windows-imports.txt \
        "$root/README.md") && { echo "the imports check passed the mutant"; return 1; }
      echo "$out"
      grep -qx 'KERNEL32.dll!GetSystemTimePreciseAsFileTime: needs Windows 6.2, later than Vista' <<<"$out"
    }
    check "$name.zip: both checks fail a DLL with VadrelGetStatus cdecl, VadrelDone stdcall and a Windows 8 import" \
      convention_mutant
  fi

  version_resource() {  # version_resource FILE ORIGINAL-NAME
    /usr/bin/python3 tests/package/version_resource.py "$1" >"$work/version.txt" || return 1
    cat "$work/version.txt"
    local key want
    for key in FixedFileVersion FixedProductVersion FileVersion ProductVersion OriginalFilename ProductName; do
      case $key in
        Fixed*) want=$version.0 ;;
        *Version) want=$version ;;
        OriginalFilename) want=$2 ;;
        ProductName) want=VadrelTesting ;;
      esac
      grep -qxF "$key=$want" "$work/version.txt" || { echo "expected $key=$want"; return 1; }
    done
    grep -q '^LegalCopyright=.*MIT' "$work/version.txt" || { echo "no copyright"; return 1; }
  }
  check "$name.zip: VadrelTesting.dll's version resource says $version" \
    version_resource "$root/bin/VadrelTesting.dll" VadrelTesting.dll
  check "$name.zip: vadrel-host.exe's version resource says $version" \
    version_resource "$root/bin/vadrel-host.exe" vadrel-host.exe

  # What an MSVC-built host's calls refer to: __imp__Name@bytes for the 32-bit
  # stdcall exports, __imp_Name on x64.
  msvc_symbols() {
    local symbols want
    symbols=$("$triple-nm" "$root/lib/VadrelTesting.lib") || return 1
    if [ "$bits" = 32 ]; then
      want="__imp__VadrelInit@16 __imp__VadrelFiscalDocument@16 __imp__VadrelDone __imp__VadrelGetOptions@32"
    else
      want="__imp_VadrelInit __imp_VadrelFiscalDocument __imp_VadrelDone __imp_VadrelGetOptions"
    fi
    for symbol in $want; do
      grep -qE " I $symbol\$| [A-Z] $symbol\$" <<<"$symbols" || { echo "no $symbol in VadrelTesting.lib"; return 1; }
    done
  }
  check "$name.zip: VadrelTesting.lib names the exports as Microsoft's compiler calls them" msvc_symbols

  # The README's example, built by a MinGW host against each import library.
  local lib
  for lib in libVadrelTesting.dll.a VadrelTesting.lib; do
    local dir=$work/win$bits-example-$lib
    mkdir -p "$dir"
    if check "$name.zip: the host example builds with $triple-gcc through lib/$lib" \
      "$triple-gcc" -Wall -o "$dir/host-example.exe" -I"$root/include" "$root/examples/host-example.c" "$root/lib/$lib"; then
      cp "$root/bin/VadrelTesting.dll" "$dir/"
      run_windows_example "$name.zip: the host example linked through lib/$lib registers, prints a receipt, releases" \
        "$runner" "$dir" "$source_dir/$runner" ./host-example.exe
    fi
  done

  # A host as Microsoft's toolchain builds it: clang for the MSVC target, and
  # lld-link (which reads import libraries as Microsoft's linker does) through
  # lib/VadrelTesting.lib, with no C runtime at all.
  if command -v clang >/dev/null && command -v lld-link >/dev/null; then
    # dlltool's import objects carry no safe-exception-handler mark, so a
    # 32-bit image that links them is built without that table (/SAFESEH:NO,
    # as the README tells MSVC users).
    local dir=$work/win$bits-msvc-host target=i686-pc-windows-msvc machine=x86 safeseh=/safeseh:no
    [ "$bits" = 64 ] && target=x86_64-pc-windows-msvc machine=x64 safeseh=
    mkdir -p "$dir"
    msvc_build() {
      clang --target=$target -ffreestanding -Wall -Werror -c -I"$root/include" tests/package/msvc-host.c \
        -o "$dir/msvc-host.obj" &&
        lld-link /nologo /entry:start /subsystem:console /nodefaultlib /machine:$machine $safeseh \
          /out:"$dir/msvc-host.exe" "$dir/msvc-host.obj" "$root/lib/VadrelTesting.lib"
    }
    if check "$name.zip: a host built for the MSVC target links through lib/VadrelTesting.lib" msvc_build; then
      cp "$root/bin/VadrelTesting.dll" "$dir/"
      local status=0
      (cd "$dir" && "$source_dir/$runner" ./msvc-host.exe) >"$work/run.log" 2>&1 || status=$?
      case $status in
        0) ok "$name.zip: that host registers a device, calls two more exports, releases it" ;;
        77) skipped "$name.zip: the MSVC-target host: $(tail -1 "$work/run.log")" ;;
        *) failed "$name.zip: the MSVC-target host: exit status $status (see tests/package/msvc-host.c)"
           sed 's/^/         | /' "$work/run.log" | tail -10 ;;
      esac
    fi
  else
    skipped "$name.zip: no clang and lld-link here to build a host for the MSVC target"
  fi

  # The Pascal example through the zip's unit, with the Free Pascal for
  # Windows that the windows suites' pascal_host test built (tests/pascal).
  local fpc_cache compiler
  if [ "$bits" = 32 ]; then
    fpc_cache=build/windows/fpc-win32 compiler="$fpc_cache/ppc386 -Twin32 -Pi386"
  else
    fpc_cache=build/windows64/fpc-win64 compiler="ppcx64 -Twin64 -Px86_64"
  fi
  if [ -f "$fpc_cache/built-by" ] && command -v ppcx64 >/dev/null; then
    local dir=$work/win$bits-pascal
    mkdir -p "$dir"
    # shellcheck disable=SC2086
    if check "$name.zip: the Pascal host example builds with Free Pascal through include/VadrelTesting.pas" \
      $compiler -n -Mdelphi -Fu"$(cd "$fpc_cache/units"/*-win* && pwd)" -Fu"$root/include" -FU"$dir" -FE"$dir" \
        "$root/examples/host-example.pas"; then
      cp "$root/bin/VadrelTesting.dll" "$dir/"
      run_windows_example "$name.zip: the Pascal example registers, prints a receipt, releases" \
        "$runner" "$dir" "$source_dir/$runner" ./host-example.exe
    fi
  else
    skipped "$name.zip: no Free Pascal for Windows in $fpc_cache (the pascal_host test of that build makes it)"
  fi

  # The shipped console finds the DLL beside it.
  console_version() {
    local output
    output=$("$source_dir/$runner" "$root/bin/vadrel-host.exe" --version)
    local status=$?
    [ $status -eq 77 ] && return 77
    echo "$output"
    [ "$(tr -d '\r' <<<"$output")" = "vadrel-host $version" ]
  }
  console_version >"$work/run.log" 2>&1
  case $? in
    0) ok "$name.zip: bin/vadrel-host.exe --version says $version" ;;
    77) skipped "$name.zip: bin/vadrel-host.exe --version: $(tail -1 "$work/run.log")" ;;
    *) failed "$name.zip: bin/vadrel-host.exe --version"; sed 's/^/         | /' "$work/run.log" ;;
  esac
}

# ------------------------------------------------------------------ Linux
# check_linux_tree NAME ROOT: the example through find_package and through
# pkg-config, and the installed console, against an unpacked Linux tree.
check_linux_tree() {
  local name=$1 root=$2
  local example=$root/share/doc/vadrel-testing/examples/host-example.c
  local dir=$work/$name-cmake
  if check "$name: the host example builds through find_package(VadrelTesting 1.0 CONFIG)" \
    eval "cmake -S tests/package/consumer -B '$dir/build' -DCMAKE_PREFIX_PATH='$root' -DHOST_EXAMPLE_SOURCE='$example' \
      -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF -DCMAKE_FIND_USE_SYSTEM_PACKAGE_REGISTRY=OFF && cmake --build '$dir/build'"; then
    cp "$dir/build/host-example" "$dir/"
    check "$name: the find_package build registers, prints a receipt, releases" run_example "$dir" ./host-example
  fi

  dir=$work/$name-pkg-config
  mkdir -p "$dir"
  pc_build() {
    local flags
    flags=$(PKG_CONFIG_PATH="$root/lib/pkgconfig" PKG_CONFIG_LIBDIR=/nonexistent pkg-config --cflags --libs vadrel-testing) ||
      return 1
    echo "pkg-config: $flags"
    # shellcheck disable=SC2086
    cc -Wall -o "$dir/host-example" "$example" $flags
  }
  if check "$name: the host example builds through pkg-config vadrel-testing" pc_build; then
    local libdir
    libdir=$(PKG_CONFIG_PATH="$root/lib/pkgconfig" PKG_CONFIG_LIBDIR=/nonexistent pkg-config --variable=libdir vadrel-testing)
    check "$name: the pkg-config build registers, prints a receipt, releases" \
      run_example "$dir" env LD_LIBRARY_PATH="$libdir" ./host-example
  fi

  # The Pascal example, through the packaged unit, where Free Pascal is here.
  if command -v fpc >/dev/null; then
    dir=$work/$name-pascal
    mkdir -p "$dir"
    if check "$name: the Pascal host example builds with fpc through include/VadrelTesting.pas" \
      fpc -Mdelphi -FU"$dir" -FE"$dir" -Fu"$root/include" -Fl"$root/lib" \
        "$root/share/doc/vadrel-testing/examples/host-example.pas"; then
      check "$name: the Pascal build registers, prints a receipt, releases" \
        run_example "$dir" env LD_LIBRARY_PATH="$root/lib" ./host-example
    fi
  else
    skipped "$name: no Free Pascal (fpc) here to build the Pascal host example"
  fi

  console() {
    [ "$("$root/bin/vadrel-host" --version)" = "vadrel-host $version" ] || { echo "--version says otherwise"; return 1; }
    "$root/bin/vadrel-host" "$root/share/doc/vadrel-testing/examples/shift.vadrel" | tail -3
    [ "${PIPESTATUS[0]}" -eq 0 ]
  }
  check "$name: bin/vadrel-host --version, and the sample shift on the installed driver" console
}

check_linux() {
  local name=VadrelTesting-$version-Linux-x86_64
  local archive=$dist/$name.tar.gz root=$work/linux/$name
  echo "=== $name.tar.gz"
  if [ ! -f "$archive" ]; then
    failed "$name.tar.gz: not in $dist"
    return
  fi
  check "$name.tar.gz: unpacks into the one folder $name" unpack "$archive" "$work/linux" "$name" || return
  linux_manifest "" LICENSE CHANGELOG.md >"$work/manifest.txt"
  check "$name.tar.gz: holds the files the install rules name, and nothing else" same_files "$root" "$work/manifest.txt"
  check "$name.tar.gz: no file names the source or build tree" no_build_tree "$root"
  soname() { objdump -p "$root/lib/libVadrelTesting.so.$version" | grep -E "SONAME +libVadrelTesting\\.so\\.$major\$"; }
  check "$name.tar.gz: the library's SONAME is libVadrelTesting.so.$major" soname
  check_linux_tree "$name.tar.gz" "$root"
}

check_deb() {
  local deb=$dist/vadrel-testing_${version}_amd64.deb root=$work/deb-root
  echo "=== $(basename "$deb")"
  if [ ! -f "$deb" ]; then
    failed "$(basename "$deb"): not in $dist"
    return
  fi
  contents() {
    local listing path
    listing=$(dpkg-deb --contents "$deb") || return 1
    for path in usr/lib/libVadrelTesting.so.$major usr/lib/libVadrelTesting.so usr/include/VadrelTesting.h \
      usr/include/VadrelTesting.pas \
      usr/lib/cmake/VadrelTesting/VadrelTestingConfig.cmake usr/lib/pkgconfig/vadrel-testing.pc usr/bin/vadrel-host \
      usr/share/doc/vadrel-testing/copyright; do
      grep -qE " \./$path( |\$)" <<<"$listing" || { echo "dpkg-deb --contents has no $path"; return 1; }
    done
  }
  check "$(basename "$deb"): dpkg-deb --contents holds the library, C header, Pascal unit, CMake and pkg-config files, console" contents
  depends() {
    local depends
    depends=$(dpkg-deb --field "$deb" Depends)
    echo "Depends: $depends"
    grep -q 'libxml2 (>=' <<<"$depends" && grep -q 'libc6 (>=' <<<"$depends"
  }
  check "$(basename "$deb"): Depends worked out from the binaries (libc6, libxml2)" depends
  check "$(basename "$deb"): lintian reports no errors" lintian --fail-on error "$deb"
  copyright() { dpkg-deb --fsys-tarfile "$deb" | tar xOf - ./usr/share/doc/vadrel-testing/copyright | cmp LICENSE -; }
  check "$(basename "$deb"): LICENSE is its copyright file" copyright
  check "$(basename "$deb"): dpkg -x into a throwaway root" dpkg -x "$deb" "$root" || return
  linux_manifest usr/ copyright changelog.gz >"$work/manifest.txt"
  check "$(basename "$deb"): holds the files the install rules name, and nothing else" same_files "$root" "$work/manifest.txt"
  check_linux_tree "$(basename "$deb")" "$root/usr"
}

check_windows 32 i686-w64-mingw32 cmake/wine-run.sh
check_windows 64 x86_64-w64-mingw32 cmake/wine64-run.sh
check_linux
check_deb

echo "=== packages: $failures failed, $skips skipped"
[ $failures -eq 0 ]
