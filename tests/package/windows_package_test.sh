#!/usr/bin/env bash
# The Windows download as a user gets it: the zip matches its SHA-256 sum
# file, holds exactly vesk.exe, the README and the license, and unpacked into
# a folder of its own, vesk.exe is stripped, imports only DLLs that Windows
# itself has, and runs there (under Wine) without anything beside it:
# `--version`, then `init` of a fresh home.
#
# usage: windows_package_test.sh <zip> <source dir> <scratch dir> <project version>
#                                <objdump> <Wine prefix> <Wine command...>
set -euo pipefail
zip=$1 source=$2 scratch=$3 version=$4 objdump=$5 wine_prefix=$6
shift 6
wine=("$@")

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

rm -rf "$scratch"
mkdir -p "$scratch/unpacked"

[[ -f $zip.sha256 ]] || fail "$zip.sha256 missing"
(cd "$(dirname "$zip")" && sha256sum --check --quiet "$(basename "$zip").sha256") || fail "$zip does not match its sum"

(cd "$scratch/unpacked" && cmake -E tar xf "$zip") || fail "cannot unpack $zip"
contents=$(cd "$scratch/unpacked" && find . -mindepth 1 -printf '%P\n' | sort | tr '\n' ' ')
[[ $contents == "LICENSE README.md vesk.exe " ]] || fail "$zip holds: $contents"
for document in README.md LICENSE; do
  cmp -s "$source/$document" "$scratch/unpacked/$document" || fail "$document differs from the source tree's"
done

program=$scratch/unpacked/vesk.exe
headers=$("$objdump" -h "$program")
[[ $headers != *.debug_* ]] || fail "vesk.exe carries debug info"
[[ $("$objdump" -t "$program") == *"no symbols"* ]] || fail "vesk.exe carries a symbol table"

# Run from its own folder, so that nothing of the build tree can stand in for
# a missing DLL.
run_vesk() { (cd "$scratch/unpacked" && ZANT_HOME="Z:$scratch/home" "${wine[@]}" "$program" "$@" </dev/null); }

out=$(run_vesk --version | tr -d '\r') || fail "vesk.exe --version exited $?"
[[ $out =~ ^vesk\ ${version//./\\.}\ \(commit\ [^,]+,\ [A-Za-z]+\)$ ]] || fail "vesk.exe --version printed '$out'"

out=$(run_vesk init | tr -d '\r') || fail "vesk.exe init exited $?"
for standing in veskery psyches/tracked pulses status logs_latest; do
  [[ -d $scratch/home/$standing ]] || fail "vesk.exe init did not create $standing (it printed '$out')"
done

# Every imported DLL is one of the system's own: Wine's system directory
# holds each DLL that Windows ships, and none of MinGW's runtime.
system32=$wine_prefix/drive_c/windows/system32
imports=$("$objdump" -p "$program" | sed -n 's/^[[:space:]]*DLL Name: //p')
[[ -n $imports ]] || fail "found no imported DLLs in vesk.exe"
for dll in $imports; do
  [[ -n $(find "$system32" -maxdepth 1 -iname "$dll" -print -quit) ]] || fail "vesk.exe imports $dll, which Windows lacks"
done

((failures == 0)) || exit 1
echo "windows package test passed"
