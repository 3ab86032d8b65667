/* The test operating system: one flat, position-independent image. */
ENTRY(_start)
SECTIONS
{
  . = 0;
  .text : {
    *(.text.start)
    *(.text*)
    *(.rodata*)
    *(.data*)
    *(.bss*)
    *(COMMON)
    . = ALIGN(4);
    gTestOsImageEnd = .;
  }
  /DISCARD/ : { *(.ARM.exidx*) *(.ARM.extab*) *(.comment) *(.note*) *(.eh_frame*) }
}
