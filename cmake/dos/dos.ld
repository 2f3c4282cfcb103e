/* A DOS .COM program: DOS loads the image at offset 100h of one segment, after the program
   segment prefix, with CS = DS = ES = SS. The BSS follows the image; the stack starts at the
   top of the memory the program has and grows down towards it. */
OUTPUT_FORMAT(elf32-i386)
OUTPUT_ARCH(i386)
ENTRY(_start)

/* The program segment prefix before the image: the command tail at 80h. */
PspCommandTail = 0x80;

SECTIONS
{
  . = 0x100;
  .text : {
    KEEP(*(.text.start))
    *(.text .text.*)
  }
  .rodata : { *(.rodata .rodata.*) }
  .data : { *(.data .data.*) }
  /* Start-up code has no list of constructors to run: none may exist. */
  .init_array : { *(.init_array .init_array.* .ctors .ctors.*) }
  __image_end = .;
  .bss (NOLOAD) : {
    __bss_start = .;
    *(.bss .bss.* COMMON)
    __bss_end = .;
  }
  /DISCARD/ : { *(.comment) *(.note .note.*) *(.eh_frame .eh_frame_hdr) *(.fini_array*) *(.dtors*) }
}

ASSERT(SIZEOF(.init_array) == 0, "static constructors are not run in a DOS program")
/* The program's budget: the image DOS loads, from 100h, in bytes. Set for a program by the
   build (add_dos_program's LIMIT, -Wl,--defsym); where none is set, the segment bounds it. */
PROVIDE(__size_limit = 0xEF00);
ASSERT(__image_end - 0x100 <= __size_limit, "the program is larger than its size limit")
/* The memory the program needs, from the PSP: image, data and a stack of __stack_size below
   them (the deepest calls take some 1.3 KiB; the rest is for DOS and the interrupts that run
   on it). The start-up code refuses to run in less. */
PROVIDE(__stack_size = 0x800);
__paragraphs_needed = ABSOLUTE((ALIGN(__bss_end, 16) + __stack_size) / 16);
__kib_needed = ABSOLUTE((__paragraphs_needed + 63) / 64);
__kib_tens = ABSOLUTE(0x30 + __kib_needed / 10);
__kib_units = ABSOLUTE(0x30 + __kib_needed % 10);
ASSERT(__paragraphs_needed <= 0x1000, "program, data and stack do not fit in one segment")
