/* QUILLORY.COM: one 64 KB segment, loaded at offset 100h after the PSP.
   Code, then initialised data, then zeroed data (not in the file), then the
   stack up to the segment's end. */
ENTRY(_start)
/* The deepest call chains of the door (a key wait that draws the status
   line from inside the editor or the file display) take about 5 KB of
   stack with the frames -fstack-usage reports; BIOS and DOS services and
   the receive interrupt run on top of it. */
STACK_MINIMUM = 6144;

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
         "the program does not fit the tiny model: code, data, zeroed data and the smallest stack (STACK_MINIMUM) exceed 64 KB")
  /DISCARD/ : { *(.comment) *(.note*) *(.eh_frame*) *(.ctors) *(.dtors) }
}
