#!/usr/bin/env bash
# The install as a user gets it: `cmake --install` into a scratch prefix, and
# the Debian package built with CPack and unpacked into a scratch root. Each
# must hold a stripped vesk that runs, the man page with every command's help,
# completions that work in bash, zsh and fish, and the copyright file.
#
# usage: install_test.sh <build dir> <scratch dir> <project version>
set -euo pipefail
build=$1 scratch=$2 version=$3

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# Checks the tree under <root>/<prefix>.
check_tree() {
  local tree=$1
  local program=$tree/bin/vesk
  [[ -x $program ]] || { fail "$program missing"; return; }

  local out
  out=$("$program" --version) || fail "$program --version exited $?"
  [[ $out =~ ^vesk\ ${version//./\\.}\ \(commit\ [^,]+,\ [A-Za-z]+\)$ ]] ||
    fail "$program --version printed '$out'"
  out=$("$program" -V) || fail "$program -V exited $?"
  [[ $out == "vesk $version" ]] || fail "$program -V printed '$out'"
  if readelf -S "$program" | grep -qE '\.(debug_info|symtab)'; then
    fail "$program is not stripped"
  fi

  # The relay's engine is a program of its own: vesk never loads its client.
  if readelf -d "$program" | grep -q 'NEEDED.*libnats'; then
    fail "$program needs the NATS client library"
  fi
  if [[ -x $build/vesk-relay ]]; then
    [[ -x $tree/bin/vesk-relay ]] || fail "$tree/bin/vesk-relay missing"
    if readelf -S "$tree/bin/vesk-relay" | grep -qE '\.(debug_info|symtab)'; then
      fail "$tree/bin/vesk-relay is not stripped"
    fi
  fi

  local page=$tree/share/man/man1/vesk.1
  if [[ -f $page ]]; then
    # Each command's own help is in the page, not only the command list.
    for command in send list stop doctor; do
      grep -q "^Usage: vesk $command " "$page" || fail "$page lacks the help of $command"
    done
    grep -q '^  ONLINE ' "$page" || fail "$page does not explain the columns of list"
    if command -v man >/dev/null; then
      man -l "$page" >/dev/null 2>&1 || fail "man cannot format $page"
    fi
  else
    fail "$page missing"
  fi

  local copyright=$tree/share/doc/vesk/copyright
  grep -q '^License: Apache-2.0$' "$copyright" 2>/dev/null || fail "$copyright does not name the license"

  local bash_file=$tree/share/bash-completion/completions/vesk
  local zsh_file=$tree/share/zsh/vendor-completions/_vesk
  local fish_file=$tree/share/fish/vendor_completions.d/vesk.fish
  for file in "$bash_file" "$zsh_file" "$fish_file"; do
    [[ -f $file ]] || fail "$file missing"
  done
  check_completions "$bash_file" "$zsh_file" "$fish_file"
}

# What each shell completes for: a command prefix, a perch id (flat and
# nested, from the home's veskery directory) and an option. A directory name
# that looks like a command substitution is offered as it is, never run.
check_completions() {
  local bash_file=$1 zsh_file=$2 fish_file=$3
  local home=$scratch/home
  rm -rf "$home"
  mkdir -p "$home/veskery/alice/nested/alice-psyche" "$home/veskery/bob" \
           "$home/veskery/\$(touch ran)"

  local got
  got=$(cd "$scratch" && ZANT_HOME=$home bash -c '
    source "$1"
    complete_words() {
      COMP_WORDS=("$@"); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); _vesk
      echo "${COMPREPLY[*]}"
    }
    complete_words vesk s
    complete_words vesk send a
    complete_words vesk list --o
    complete_words vesk stop --all ""
    echo end' _ "$bash_file")
  [[ $got == $'send show stop\nalice alice-psyche\n--online\n\nend' ]] || fail "bash completed: $got"

  got=$(cd "$scratch" && ZANT_HOME=$home fish --no-config -c '
    source $argv[1]
    for line in "vesk s" "vesk send a" "vesk list --o" "vesk stop --all "
      set -l words (complete -C $line | string replace -r "\t.*" "")
      echo "$words"
    end
    echo end' "$fish_file")
  [[ $got == $'send show stop\nalice alice-psyche\n--online\n\nend' ]] || fail "fish completed: $got"

  zsh -n "$zsh_file" || fail "zsh cannot parse $zsh_file"
  [[ ! -e $scratch/ran ]] || fail "completing ran a perch directory's name"
}

rm -rf "$scratch"
mkdir -p "$scratch"

cmake --install "$build" --prefix "$scratch/prefix" >/dev/null
check_tree "$scratch/prefix"

if command -v dpkg-deb >/dev/null; then
  cpack --config "$build/CPackConfig.cmake" -B "$scratch/package" >"$scratch/cpack.log" 2>&1 ||
    { cat "$scratch/cpack.log" >&2; fail "cpack failed"; }
  deb=("$scratch"/package/vesk_"$version"_*.deb)
  if [[ -f ${deb[0]} ]]; then
    [[ $(dpkg-deb -f "${deb[0]}" Package) == vesk ]] || fail "package name"
    [[ $(dpkg-deb -f "${deb[0]}" Version) == "$version" ]] || fail "package version"
    [[ $(dpkg-deb -f "${deb[0]}" Depends) == *libsqlite3-0* ]] ||
      fail "package does not depend on libsqlite3-0: $(dpkg-deb -f "${deb[0]}" Depends)"
    dpkg-deb -x "${deb[0]}" "$scratch/root"
    check_tree "$scratch/root/usr"
  else
    fail "cpack made no vesk_${version}_*.deb"
  fi
fi

((failures == 0)) || exit 1
echo "install test passed"
