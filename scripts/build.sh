#!/usr/bin/env bash
# Builds the door (and its tests) into build/: scripts/build.sh [ninja targets]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/setup.sh"
cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILLORY_BENCH=ON >/dev/null
ninja -C "$root/build" -j"$(nproc)" "$@"
