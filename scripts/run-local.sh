#!/usr/bin/env bash
# Sets everything up, builds the door and starts a local log-on on this
# terminal, in a scratch directory with a sample configuration and logo:
#   build/quillory door.cfg /L
# The scratch directory (QUILLORY_SCRATCH, default /tmp/quillory-scratch)
# is kept, so wish lists entered stay for the next run.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/setup.sh"
bash "$root/scripts/build.sh" quillory
scratch="${QUILLORY_SCRATCH:-${TMPDIR:-/tmp}/quillory-scratch}"
mkdir -p "$scratch"
if [[ ! -f "$scratch/door.cfg" ]]; then
  # Type, drop-file directory, two free lines, locked rate (0: not locked).
  printf 'GAP\r\n.\r\n\r\n\r\n0\r\n' >"$scratch/door.cfg"
fi
if [[ ! -f "$scratch/logo.scr" ]]; then
  cp "$root/scripts/sample/logo.scr" "$scratch/logo.scr"
fi
cd "$scratch"
exec "$root/build/quillory" door.cfg /L
