#!/usr/bin/env bash
# The README's gnuplot snippet, run as written on a value log of the program just built: it
# writes its PNG without a display and without a word on standard error, at the picture's size,
# and draws the three lines the README's picture shows (the analogue input, IW1 on the second
# axis, the TTL input), each in its own colour.
#   gnuplot_snippet_test.sh SOURCE_DIR PROGRAM
# Exit 77 (skipped) without gnuplot (Debian package gnuplot-nox).
set -uo pipefail

source_dir=$(cd "$1" && pwd)
readme=$source_dir/README.md
program=$(realpath "$2")
if ! command -v gnuplot >/dev/null; then
  echo "SKIP: gnuplot is not installed (Debian package gnuplot-nox)"
  exit 77
fi
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
export ASAN_OPTIONS=detect_leaks=0

# The log the README's picture plots: one word, then two (bit 1 of word 1 set), then all high.
cd "$scratch" || exit 1
env -u DISPLAY -u WAYLAND_DISPLAY "$program" --display=headless '--keys={idle 64}wq1{idle 96}h{idle 60}' \
  --log=values.csv </dev/null || fail "the program's run for the log exits $?"

awk '/To plot one with gnuplot/ { found = 1 }
     found && /^```gnuplot/ { in_block = 1; next }
     in_block && /^```/ { exit }
     in_block' "$readme" >plot.gp
[[ -s plot.gp ]] || fail "the README has no gnuplot snippet"
said=$(env -u DISPLAY -u WAYLAND_DISPLAY gnuplot plot.gp 2>&1 </dev/null) || fail "gnuplot exits $?: $said"
[[ -z $said ]] || fail "gnuplot says: $said"

picture=$(sed -nE 's/^set output "([^"]+)".*/\1/p' plot.gp)
if [[ -z $picture || ! -s $picture ]]; then
  fail "the snippet writes no picture (set output \"...\")"
else
  # The width and height in the PNG's IHDR chunk, as the README's own picture has them.
  size() { od -An -tx1 -j16 -N8 "$1" | tr -d ' \n' | sed -E 's/^(.{8})(.{8})$/\1 \2/'; }
  read -r width height < <(size "$picture")
  read -r pictured_width pictured_height < <(size "$source_dir/docs/value-log.png")
  [[ $width == "$pictured_width" && $height == "$pictured_height" ]] ||
    fail "the snippet's picture is $((16#$width))x$((16#$height)), the README's $((16#$pictured_width))x$((16#$pictured_height))"
  # gnuplot's first three line colours: one line each.
  if command -v convert >/dev/null; then
    colours=$(convert "$picture" -format %c histogram:info:- | grep -oiE '#[0-9a-f]{6}' | tr a-f A-F)
    for colour in 9400D3 009E73 56B4E9; do
      grep -q "#$colour" <<<"$colours" || fail "the picture has no line in #$colour: $(head -c 300 <<<"$colours")"
    done
  fi
fi

if ((failures > 0)); then
  echo "$failures checks failed"
  exit 1
fi
echo "the README's gnuplot snippet draws the value log"
