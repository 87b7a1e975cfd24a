#!/usr/bin/env bash
# The folders stand in layers, bottom up as the top-level CMakeLists.txt lists them: a file
# includes only headers of its own folder and of folders below it. Within platform/, a back-end
# folder includes no other back-end's folder, except that bit-bang builds on serial (it falls
# back to the serial lines for ports that are no FTDI adapter) and on the simulator (its chip
# model stands in front of the simulated module without hardware). The files at platform/'s top
# serve every back-end.
set -euo pipefail
cd "$(dirname "$0")/.."

layers=(model output screen iolink controller run control platform app)
rank() {
  local i
  for i in "${!layers[@]}"; do [[ ${layers[$i]} == "$1" ]] && { echo "$i"; return; }; done
  echo -1
}

status=0
while IFS= read -r file; do
  folder=${file%%/*}
  own=$(rank "$folder")
  while IFS= read -r included; do
    target=${included%%/*}
    other=$(rank "$target")
    [[ $other -lt 0 ]] && continue
    if ((other > own)); then
      echo "$file includes $included: $target/ stands above $folder/"
      status=1
    fi
    if [[ $folder == platform && $target == platform ]]; then
      from=$(cut -d/ -f2 <<<"$file")
      to=$(cut -d/ -f2 <<<"$included")
      # A file at platform/'s top (module_loader.h, library_module.h) serves every back-end.
      if [[ $to != *.* && $from != "$to" && ! ($from == bitbang && ($to == serial || $to == simulator)) ]]; then
        echo "$file includes $included: one back-end reaches into another"
        status=1
      fi
    fi
  done < <(sed -n 's/^#include "\([a-z_]*\/[^"]*\)".*/\1/p' "$file")
done < <(git ls-files "${layers[@]/%//}" | grep -E '\.(h|cpp)$')
exit $status
