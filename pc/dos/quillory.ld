/* QUILLORY.COM: one 64 KB segment, loaded at offset 100h after the PSP.
   Code, then initialised data, then zeroed data (not in the file), then the
   stack up to the segment's end. */
ENTRY(_start)
STACK_MINIMUM = 4096;

SECTIONS {
  . = 0x100;
  .text : {
    *(.startup)
    *(.text .text.*)
  }
  __code_end = .;
  .data : {
    *(.rodata .rodata.*)
    . = ALIGN(4);
    __init_array_start = .;
    KEEP(*(SORT(.init_array.*)))
    KEEP(*(.init_array))
    __init_array_end = .;
    *(.data .data.*)
  }
  __data_end = .;
  .bss (NOLOAD) : {
    . = ALIGN(4);
    __bss_start = .;
    *(.bss .bss.* COMMON)
    . = ALIGN(4);
    __bss_end = .;
  }
  __stack_top = 0xFFFC;
  __stack_size = __stack_top - __bss_end;
  ASSERT(__bss_end + STACK_MINIMUM <= __stack_top,
         "QUILLORY.COM does not fit the tiny model: code, data, zeroed data and a 4 KB stack exceed 64 KB")
  /DISCARD/ : { *(.comment) *(.note*) *(.eh_frame*) *(.ctors) *(.dtors) }
}
