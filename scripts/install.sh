#!/usr/bin/env bash
# Copies the built bundles to the per-user plug-in folders: ~/.vst3 and ~/.lv2.
set -euo pipefail
cd "$(dirname "$0")/.."

dir=${1:-build}
artefacts="$dir/Brimvale_artefacts/Release"
mkdir -p "$HOME/.vst3" "$HOME/.lv2"
for bundle in "$artefacts/VST3/Halvorn Brimvale.vst3:$HOME/.vst3" "$artefacts/LV2/Halvorn Brimvale.lv2:$HOME/.lv2"; do
  src=${bundle%%:*}
  dest=${bundle##*:}
  [ -d "$src" ] || { echo "missing $src: build first (scripts/build.sh)" >&2; exit 1; }
  rm -rf "$dest/$(basename "$src")"
  cp -r "$src" "$dest/"
  echo "installed $dest/$(basename "$src")"
done
