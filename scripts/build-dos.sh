#!/usr/bin/env bash
# Builds the door for a DOS PC: build/dos/QUILLORY.COM, a tiny-model .COM
# (code, data, zeroed data and stack in one 64 KB segment), with clang and
# lld alone. The door kit and the application are the same files as in the
# Linux build; pc/dos is the PC. Prints the sizes; fails when the program
# would not fit.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="$root/build/dos"
mkdir -p "$out/obj"

cxx="${QUILLORY_DOS_CXX:-clang++}"
lld="${QUILLORY_DOS_LLD:-ld.lld}"
flags=(-std=c++20 -m16 -march=i386 -ffreestanding -fno-exceptions -fno-rtti -Os -mregparm=3
  -fno-pic -fno-stack-protector -fno-asynchronous-unwind-tables -fno-unwind-tables
  -ffunction-sections -fdata-sections -fno-threadsafe-statics
  -nostdinc++ -isystem "$root/pc/dos/include" -I "$root"
  -Wall -Wextra -Werror -Wno-missing-field-initializers)

shopt -s nullglob
# Compiles sources into build/dos/obj (six at a time); the objects' paths go
# to the array named by $1.
compile() {
  local -n into="$1"
  shift
  local pids=() src rel obj extra
  for src in "$@"; do
    rel="${src#"$root"/}"
    obj="$out/obj/${rel//\//_}.o"
    into+=("$obj")
    extra=()
    # The memory routines must stay loops, not calls to themselves.
    [[ "$rel" == pc/dos/memory_routines.cpp ]] && extra=(-fno-builtin)
    "$cxx" "${flags[@]}" "${extra[@]}" -c "$src" -o "$obj" &
    pids+=($!)
    if ((${#pids[@]} >= 6)); then wait "${pids[0]}"; pids=("${pids[@]:1}"); fi
  done
  local p
  for p in "${pids[@]}"; do wait "$p"; done
}

# Links objects into build/dos/NAME.COM with the tiny model's layout.
link() {
  local name="$1"
  shift
  "$lld" -m elf_i386 -T "$root/pc/dos/quillory.ld" --gc-sections --no-undefined -static --oformat binary \
    -Map "$out/$name.map" -o "$out/$name.COM" "$@" || {
    echo "build-dos: $name.COM was not linked (see the message above)" >&2
    exit 1
  }
}

pc_objects=()
compile pc_objects "$root"/pc/core/dos_file_rules.cpp "$root"/pc/core/dos_text.cpp "$root"/pc/dos/*.cpp
door_objects=()
compile door_objects "$root"/door/*.cpp "$root"/door/io/*.cpp "$root"/door/startup/*.cpp \
  "$root"/door/sysop/*.cpp "$root"/door/serial/*.cpp "$root"/app/*.cpp
link QUILLORY "${door_objects[@]}" "${pc_objects[@]}"
# The tests' stand-in for the BBS around the door.
tool_objects=()
compile tool_objects "$root"/tests/dos/bbs_tool.cpp
link BBSTOOL "${tool_objects[@]}" "${pc_objects[@]}"

# The map's line "VMA LMA SIZE ALIGN NAME = ..." of a symbol the script sets.
symbol() { local hex; hex=$(awk -v s="$1" '$5 == s { print $1; exit }' "$out/QUILLORY.map"); echo $((16#${hex:-0})); }
code_end=$(symbol __code_end)
data_end=$(symbol __data_end)
bss_end=$(symbol __bss_end)
stack_top=$((16#FFFC))  # as quillory.ld sets __stack_top
printf 'QUILLORY.COM: code %d bytes, data %d, zeroed data %d, stack %d (file %d bytes, PSP 256; 64 KB segment)\n' \
  $((code_end - 0x100)) $((data_end - code_end)) $((bss_end - data_end)) $((stack_top - bss_end)) \
  "$(stat -c %s "$out/QUILLORY.COM")"
