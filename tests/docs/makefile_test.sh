#!/usr/bin/env bash
# The Makefile's front door as a newcomer uses it: `make run` builds the program alone, its
# example of ARGS runs as written, and `make uninstall` takes away what `make install` put in
# place, the folders it made included, and nothing that was there before.
#   makefile_test.sh SOURCE_DIR BUILD_DIR
# Only the recipes are run, on the build given: nothing is built and nothing installed outside a
# scratch folder.
set -uo pipefail

source_dir=$1
build=$(cd "$2" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
export ASAN_OPTIONS=detect_leaks=0

# The Makefile names a build by its preset, build/PRESET; a build elsewhere has no preset name.
preset=
[[ $build == "$(cd "$source_dir" && pwd)/build/"* ]] && preset=$(basename "$build")

if [[ -n $preset ]]; then
  # What `make run` would do, without doing it: one cmake --build, of the program target.
  plan=$(make -n -s -C "$source_dir" --no-print-directory run PRESET="$preset" ARGS=) ||
    fail "make -n run fails"
  builds=$(grep -E '^cmake --build' <<<"$plan")
  [[ $builds == "cmake --build --preset $preset --target pellamorvint" ]] ||
    fail "make run builds more than the program: $builds"

  # The example in the Makefile's opening comment, with ARGS as the shell hands it to make.
  example=$(grep -m1 -oE 'make run ARGS=.*[^ ]' "$source_dir/Makefile" | sed -E 's/ {2,}.*//')
  args=
  make() {
    for word; do [[ $word == ARGS=* ]] && args=${word#ARGS=}; done
  }
  eval "$example"
  unset -f make
  [[ -n $args ]] || fail "the Makefile shows no example of ARGS: $example"
  command=$(make -n -s -C "$source_dir" --no-print-directory run PRESET="$preset" ARGS="$args" |
            tail -n 1)
  if output=$(cd "$source_dir" && env -u DISPLAY -u WAYLAND_DISPLAY sh -c "$command" </dev/null 2>&1); then
    [[ -z $output ]] || fail "the example \`$example\` says: $output"
  else
    fail "the example \`$example\` exits $?: $output"
  fi
else
  echo "the build is not under $source_dir/build: make run is not checked"
fi

# Install into a prefix that already has a folder of its own and someone else's file, then
# uninstall: the prefix is as it was.
prefix=$scratch/prefix
mkdir -p "$prefix/bin" "$prefix/share/doc"
echo other >"$prefix/share/doc/someone-else"
before=$(cd "$prefix" && find . | sort)
make -s -C "$source_dir" --no-print-directory install-files INSTALL_BUILD="$build" \
  PREFIX="$prefix" >"$scratch/install.log" 2>&1 || fail "make install-files: $(tail -5 "$scratch/install.log")"
[[ -x $prefix/bin/pellamorvint && -d $prefix/share/doc/pellamorvint/LICENSES ]] ||
  fail "make install-files installed no program or no licence notices"
make -s -C "$source_dir" --no-print-directory uninstall-files INSTALL_BUILD="$build" \
  PREFIX="$prefix" >"$scratch/uninstall.log" 2>&1 || fail "make uninstall-files: $(tail -5 "$scratch/uninstall.log")"
after=$(cd "$prefix" && find . | sort)
[[ $after == "$before" ]] ||
  fail "make uninstall leaves the prefix otherwise than it was: $(diff <(echo "$before") <(echo "$after"))"
[[ ! -e $build/install_made_folders.txt ]] || fail "make uninstall keeps its list of folders"

if ((failures > 0)); then
  echo "$failures checks failed"
  exit 1
fi
echo "all checks of the Makefile passed"
