#!/usr/bin/env bash
# Configures and builds a tree: scripts/build.sh [build-dir] [extra cmake arguments...]
set -euo pipefail
cd "$(dirname "$0")/.."

dir=${1:-build}
shift || true

args=(-G Ninja -DCMAKE_BUILD_TYPE=Release -DBRIMVALE_WERROR=ON)
if command -v clang++ >/dev/null; then
  args+=(-DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang)
fi
if command -v ccache >/dev/null; then
  args+=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi

cmake -S . -B "$dir" "${args[@]}" "$@"
cmake --build "$dir"
