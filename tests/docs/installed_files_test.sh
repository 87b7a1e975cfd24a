#!/usr/bin/env bash
# Installs the build into a scratch prefix and checks that what lands there works: the program,
# the README and its pages in docs/, the manual page (formats without warnings, documents every
# option that --help lists, the one list of them beside --help itself), the bash completion
# (completes options, display names and trace files), the licence notices, and with the window
# its module (found where it landed), the desktop entry (valid) and the icons (the sizes their
# folders claim). Then the
# program's install component alone, as its package has it: everything but the window runs,
# with the modules of its libraries; and the files of the packages alone, which a plain install
# leaves out.
#   installed_files_test.sh BUILD_DIR
# Exit 77 (skipped) when all checks that could run passed but a checking tool is missing.
set -uo pipefail

build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
failures=0
skipped=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
skip() { echo "SKIP: $*"; skipped=1; }

if ! cmake --install "$build" --prefix "$prefix" >"$prefix/install.log" 2>&1; then
  cat "$prefix/install.log"
  echo "FAIL: cmake --install"
  exit 1
fi

program=$prefix/bin/pellamorvint
for file in bin/pellamorvint share/man/man1/pellamorvint.1.gz \
            share/bash-completion/completions/pellamorvint share/doc/pellamorvint/LICENSE \
            share/doc/pellamorvint/README.md share/doc/pellamorvint/LICENSES/README.md \
            share/doc/pellamorvint/docs/hardware.md share/doc/pellamorvint/docs/screen.png \
            share/doc/pellamorvint/copyright share/doc/pellamorvint/changelog.gz \
            share/doc/pellamorvint/LICENSES/fonts-pc-EGA8-CC-BY-SA-4.0.txt; do
  [[ -s $prefix/$file ]] || fail "$file is not installed"
done
# Every page and picture that the installed README links to is there beside it.
readme=$prefix/share/doc/pellamorvint/README.md
for target in $(grep -oE '\]\((docs/[^)#]+)' "$readme" | cut -c3- | sort -u); do
  [[ -s $prefix/share/doc/pellamorvint/$target ]] || fail "the README links to $target, which is not installed"
done
grep -q 'Attribution-ShareAlike 4.0' "$prefix/share/doc/pellamorvint/LICENSES/fonts-pc-EGA8-CC-BY-SA-4.0.txt" ||
  fail "the font's licence notice is not the CC BY-SA 4.0 text"
# Debian's one file of notices carries both licences in full.
for notice in 'MIT License' 'Permission is hereby granted' 'Attribution-ShareAlike 4.0 International' \
              'Creative Commons Corporation'; do
  grep -q "$notice" "$prefix/share/doc/pellamorvint/copyright" || fail "the copyright file lacks \"$notice\""
done

# The installed program runs from where it landed.
export ASAN_OPTIONS=detect_leaks=0
version=$("$program" --version) || fail "--version exits $?"
[[ $version =~ ^pellamorvint\ [0-9]+\.[0-9]+\.[0-9]+\ \(.+\ build\) ]] || fail "--version says: $version"
# Every build has the headless display and the simulated module; the list comes from the build.
grep -qE '^display back-ends: (.*, )?headless \(libpng [0-9.]+\)' <<<"$version" ||
  fail "--version does not list the headless display: $version"
grep -qE '^line back-ends: (.*, )?simulated module' <<<"$version" ||
  fail "--version does not list the simulated module: $version"
# Files that only the Debian packages use (a udev rule where no udev reads it, the window
# package's notices, lintian's overrides) are not put under the prefix of a plain install.
for file in lib/udev share/lintian share/doc/pellamorvint-window; do
  [[ ! -e $prefix/$file ]] || fail "a plain install puts $file under its prefix"
done
env -u DISPLAY -u WAYLAND_DISPLAY "$program" --display=headless '--keys={idle 3}' </dev/null ||
  fail "a short headless run exits $?"

# The window is a module in the program's folder of the library tree, which the installed program
# finds there; the desktop entry and the icons come with it.
with_window=0
if grep -q '^display back-ends: window ' <<<"$version"; then
  with_window=1
  modules=$(cd "$prefix" && find . -name 'pellamorvint-window.so')
  [[ $modules =~ ^\./lib/([a-z0-9_-]+/)?pellamorvint/pellamorvint-window\.so$ ]] ||
    fail "the window module is installed as: ${modules:-nothing}"
  grep -qE '^display back-ends: window \(module, loaded when used\), ' <<<"$version" ||
    fail "the installed program does not find its window module: $version"
  [[ -s $prefix/share/applications/pellamorvint.desktop ]] || fail "the desktop entry is not installed"
fi

# The program's package alone: no window module, no desktop entry, no icon, and every run
# without a window works; a window is refused as a display that cannot start, naming the package.
alone=$prefix/alone
if ! cmake --install "$build" --prefix "$alone" --component program >"$prefix/install-alone.log" 2>&1; then
  cat "$prefix/install-alone.log"
  fail "cmake --install --component program"
fi
window_files=$(cd "$alone" && find . -path ./share/doc -prune -o \( -name 'pellamorvint-window*' -o \
                 -name '*.desktop' -o -name '*.png' \) -print)
[[ -e $alone/share/doc/pellamorvint-window ]] && window_files+=" ./share/doc/pellamorvint-window"
[[ -z $window_files ]] || fail "the program's component installs files of the window: $window_files"
if ((with_window)); then
  grep -q '^display back-ends: window (module, not installed), ' <<<"$("$alone/bin/pellamorvint" --version)" ||
    fail "the program alone does not say that its window module is not installed"
  "$alone/bin/pellamorvint" --display=window '--keys={Esc}' </dev/null >/dev/null 2>"$prefix/alone.err"
  status=$?
  [[ $status == 1 ]] && grep -q 'the package pellamorvint-window brings it' "$prefix/alone.err" ||
    fail "a window without its module exits $status: $(cat "$prefix/alone.err")"
fi
env -u DISPLAY -u WAYLAND_DISPLAY "$alone/bin/pellamorvint" --self-test=2 >/dev/null </dev/null ||
  fail "a self-test of the program alone exits $?"
# With bit-bang built in, the program's package has the udev rule that opens the FTDI adapters
# to the seated user.
if grep -q 'FTDI bit-bang' <<<"$version"; then
  rule=$alone/lib/udev/rules.d/60-pellamorvint-ftdi.rules
  if [[ ! -s $rule ]]; then
    fail "the udev rule is not in the program's component"
  else
    for match in 'ATTR{idVendor}=="0403"' 'ATTR{idProduct}=="6001|6010|6011|6014|6015"' \
                 'TAG+="uaccess"' 'GROUP="plugdev"'; do
      grep -qF "$match" "$rule" || fail "the udev rule lacks $match"
    done
  fi
fi
# The window's component, as its package has it: the module, the notices and lintian's overrides.
if ((with_window)); then
  window=$prefix/window
  if ! cmake --install "$build" --prefix "$window" --component window >"$prefix/install-window.log" 2>&1; then
    cat "$prefix/install-window.log"
    fail "cmake --install --component window"
  fi
  for file in share/applications/pellamorvint.desktop share/doc/pellamorvint-window/copyright \
              share/doc/pellamorvint-window/changelog.gz share/lintian/overrides/pellamorvint-window; do
    [[ -s $window/$file ]] || fail "$file is not in the window's component"
  done
fi
# The modules of the libraries come with the program, beside the window's, and the program alone
# loads them from there: a screenshot through libpng's.
png_module=$(cd "$alone" && find . -name 'pellamorvint-png.so')
[[ $png_module =~ ^\./lib/([a-z0-9_-]+/)?pellamorvint/pellamorvint-png\.so$ ]] ||
  fail "the program's component installs libpng's module as: ${png_module:-nothing}"
env -u DISPLAY -u WAYLAND_DISPLAY "$alone/bin/pellamorvint" --display=headless '--keys={idle 2}' \
  --screenshot="$prefix/alone.png" </dev/null 2>"$prefix/screenshot.err" && [[ -s $prefix/alone.png ]] ||
  fail "a screenshot of the program alone fails: $(cat "$prefix/screenshot.err")"

# The options the program itself lists.
options=$("$program" --help | grep -oE -- '--[a-z0-9-]+' | sed -E 's/^--com[1-4]$/--comN/' | sort -u)
[[ -n $options ]] || fail "--help lists no options"

# The manual page formats cleanly and names every option.
if command -v groff >/dev/null; then
  warnings=$(gzip -dc "$prefix/share/man/man1/pellamorvint.1.gz" | groff -t -man -ww -z 2>&1)
  [[ -z $warnings ]] || fail "the manual page has formatting warnings: $warnings"
  page=$(gzip -dc "$prefix/share/man/man1/pellamorvint.1.gz" | groff -t -man -Tutf8 -P-cbou 2>/dev/null |
         sed 's/\xe2\x80\x90/-/g')
  for section in NAME SYNOPSIS DESCRIPTION OPTIONS KEYS "THE SCREEN" "CONNECTING THE MODULE" FILES \
                 "EXIT STATUS" EXAMPLES; do
    grep -q "^$section\$" <<<"$page" || fail "the manual page has no section $section"
  done
  flat=$(tr -s ' \n' '  ' <<<"$page" | sed 's/- //g')
  for option in $options; do
    grep -qF -- "$option" <<<"$flat" || fail "the manual page does not document $option"
  done
else
  skip "groff is not installed (Debian package groff-base)"
fi

# With the window: the desktop entry is valid and starts the program by its name, without a
# terminal, and each icon is a PNG of the size its folder names (the width and height in the
# IHDR chunk). Without it, neither is installed.
desktop=$prefix/share/applications/pellamorvint.desktop
icons=("$prefix"/share/icons/hicolor/*x*/apps/pellamorvint.png)
if ((!with_window)); then
  [[ ! -e $desktop && ! -e ${icons[0]} ]] || fail "a build without the window installs its desktop entry"
else
  if command -v desktop-file-validate >/dev/null; then
    report=$(desktop-file-validate "$desktop" 2>&1) || fail "desktop-file-validate: $report"
    [[ -z $report ]] || fail "desktop-file-validate: $report"
  else
    skip "desktop-file-validate is not installed (Debian package desktop-file-utils)"
  fi
  grep -qx 'Exec=pellamorvint' "$desktop" || fail "the desktop entry does not run pellamorvint"
  grep -qx 'Terminal=false' "$desktop" || fail "the desktop entry asks for a terminal"
  grep -qx 'Icon=pellamorvint' "$desktop" || fail "the desktop entry names another icon"

  [[ ${#icons[@]} -ge 3 && -e ${icons[0]} ]] || fail "fewer than three icon sizes are installed"
  for icon in "${icons[@]}"; do
    [[ -e $icon ]] || continue
    size=${icon%/apps/*}
    size=${size##*/}
    read -r signature width height < <(od -An -tx1 -N24 "$icon" | tr -d ' \n' |
      sed -E 's/^(.{16}).{16}(.{8})(.{8})$/\1 \2 \3/')
    [[ $signature == 89504e470d0a1a0a ]] || fail "$icon is not a PNG"
    [[ "$((16#$width))x$((16#$height))" == "$size" ]] || fail "$icon is $((16#$width))x$((16#$height))"
  done
fi

# The bash completion, fed the words as readline splits them ("=" is a word break in bash).
completion=$prefix/share/bash-completion/completions/pellamorvint
traces=$prefix/traces
mkdir -p "$traces" && touch "$traces/lines.vcd" "$traces/notes.txt"
complete_words() {  # the last argument is the word being completed
  bash -c 'source "$1"; shift; COMP_WORDS=(pellamorvint "$@"); COMP_CWORD=$#; _pellamorvint
           printf "%s\n" "${COMPREPLY[@]}"' completion "$completion" "$@" 2>&1
}
expect_completion() {
  local expected=$1
  shift
  local got
  got=$(complete_words "$@" | sort | tr '\n' ' ')
  [[ $got == "$expected " ]] || fail "completing '$*' gives '$got', not '$expected'"
}
expect_completion "--display=" --disp
expect_completion "--com1= --com2= --com3= --com4=" --com
expect_completion "terminal" --display = te
expect_completion "auto headless terminal window" --display =
expect_completion "--display=headless" --display=he
expect_completion "$traces/lines.vcd" --trace = "$traces/"
expect_completion "--help" --serial --he
expect_completion "headless" --display he
expect_completion "$traces/lines.vcd" --trace "$traces/"
expect_completion "--web-esc-stops --web-read-only --web-token= --web=" --web
expect_completion "unix:" --web = un
for option in $options; do
  [[ $option == --comN ]] && option=--com1
  grep -qF -- "$option" "$completion" || fail "the bash completion does not know $option"
done

if ((failures > 0)); then
  echo "$failures checks failed"
  exit 1
fi
((skipped)) && exit 77
echo "all checks of the installed files passed"
