#!/usr/bin/env bash
# Installs the browser tests' npm packages (puppeteer-core, ws) from the lock file into the
# build folder, once for each change of the lock file; no browser is downloaded: the tests drive
# Debian's chromium. Usage: setup.sh SOURCE_FOLDER TARGET_FOLDER
set -euo pipefail
source_folder=$1
target=$2
mkdir -p "$target"
if [[ -d $target/node_modules ]] && cmp -s "$source_folder/package-lock.json" "$target/package-lock.json"; then
  exit 0
fi
cp "$source_folder/package.json" "$source_folder/package-lock.json" "$target/"
cd "$target"
PUPPETEER_SKIP_DOWNLOAD=1 npm ci --no-audit --no-fund --loglevel=error
