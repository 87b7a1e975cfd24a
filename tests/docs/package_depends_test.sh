#!/usr/bin/env bash
# The run-time dependencies of each Debian package built are those the table of dependencies in
# docs/development.md names, no more and no fewer. dpkg-shlibdeps works them out from what the program
# links, so a library that changes (ncursesw's terminfo part is libtinfo6) shows up here.
#   package_depends_test.sh SOURCE_DIR BUILD_DIR
# The table's rows whose "Needed for" column starts with "running" list the packages' dependencies:
# a row that names a package in that column (running `pellamorvint-window`) lists that package's,
# every other one those of the package pellamorvint. Exit 77 (skipped) when BUILD_DIR holds no
# .deb (make package builds one in build/release).
set -uo pipefail

table=$1/docs/development.md
shopt -s nullglob
debs=("$2"/*.deb)
if ((${#debs[@]} == 0)); then
  echo "SKIP: no Debian package in $2 (make package)"
  exit 77
fi
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# The names a row of the table lists for PACKAGE, one a line.
documented() {
  local package=$1
  awk -F'|' -v package="$package" '
    /^## Dependencies/ { in_section = 1; next }
    in_section && /^## / { exit }
    in_section && NF > 3 {
      needed = $3
      if (needed !~ /^ *running/) next
      owner = "pellamorvint"
      if (match(needed, /`[^`]+`/)) owner = substr(needed, RSTART + 1, RLENGTH - 2)
      if (owner != package) next
      names = $2
      while (match(names, /`[^`]+`/)) {
        print substr(names, RSTART + 1, RLENGTH - 2)
        names = substr(names, RSTART + RLENGTH)
      }
    }' "$table" | sort -u
}

for deb in "${debs[@]}"; do
  package=$(dpkg-deb --field "$deb" Package)
  # "libc6 (>= 2.34), libx11-6 (>= 2:1.7.0) | libx11-xcb1": each name, without its version.
  depends=$(dpkg-deb --field "$deb" Depends | tr ',|' '\n\n' | sed -E 's/\(.*\)//; s/:any//; s/ //g' |
            grep -v '^$' | sort -u)
  listed=$(documented "$package")
  [[ -n $listed ]] || fail "docs/development.md lists no run-time dependencies of $package"
  missing=$(comm -23 <(echo "$depends") <(echo "$listed"))
  extra=$(comm -13 <(echo "$depends") <(echo "$listed"))
  [[ -z $missing ]] || fail "$package depends on $(echo $missing), which docs/development.md does not list"
  [[ -z $extra ]] || fail "docs/development.md lists $(echo $extra) for $package, which it does not depend on"
done

if ((failures > 0)); then
  echo "$failures checks failed"
  exit 1
fi
echo "docs/development.md lists the dependencies of ${#debs[@]} package(s)"
