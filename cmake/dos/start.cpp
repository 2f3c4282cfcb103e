// Start-up of a DOS .COM program: DOS has loaded the image at 100h with CS = DS = ES = SS,
// SP near the top of the segment and the command tail in the PSP at 80h.
//
// _start first makes sure that DOS gave the program the memory it needs (dos.ld: image,
// data and stack), before the stack is used: a .COM program gets the largest free block,
// which a resident program may have made smaller than its segment, and DOS may have put SP
// past its end. Short of the need it says how much it needs in one line and ends with
// errorlevel 1; else the stack goes to the top of the memory it has. Then it makes sure of
// a 386 or later, which the compiled code needs: on an 8086 or a 286 it says so in one line
// and ends with errorlevel 1, in 8086 code up to there. Then it
// zeroes the BSS (DOS does not), keeps Ctrl-C and Ctrl-Break from ending the program (an
// INT 23h handler that returns with IRET makes DOS carry on), answers critical errors
// (below), builds argc and argv from the command tail, calls main and ends the program
// with main's status as the errorlevel. DOS puts the INT 23h and INT 24h vectors back from
// the PSP at exit.
//
// With file sharing loaded, a compatibility-mode open that meets another program's sharing
// mode, and a compatibility handle's read or write that meets another program's lock, go
// to INT 24h once DOS's own retries are spent. Left to the default handler, an unattended
// run would wait at "Abort, Retry, Fail?". CriticalHandler answers Fail for those two
// (extended error 32 or 33, which 59h tells even inside the handler), so the call fails
// with error 5 and the library's own bounded waiting applies. Every other critical error
// is asked of the handler that was there before, called rather than jumped to, so that
// its answer comes back here: Retry and Fail go to DOS as they are (a Fail is that call's
// failure, its cause the one 59h told here); Abort, which DOS would carry out by ending
// the program half-way without a word, goes to DOS as Fail too, its cause noted as the
// operator's stop (kStoppedByOperator), so that the run ends with its stop line.
#include <stdint.h>

int main(int argc, char** argv);

asm(R"(
  .section .text.start, "ax", @progbits
  .globl _start
_start:
  movw 2, %ax             # PSP:02h, the segment just past the memory DOS gave us
  movw %cs, %bx
  subw %bx, %ax           # its paragraphs, the PSP's included
  cmpw $__paragraphs_needed, %ax
  jae 1f
  movw $0x100, %sp        # a stack over the command tail, which nothing reads now
  movw $NeedsMemory, %dx
  movb $0x09, %ah
  int $0x21
  movw $0x4C01, %ax
  int $0x21
1:
  cmpw $0x1000, %ax       # a whole segment: SP stays where DOS put it
  jae 1f
  movb $4, %cl
  shlw %cl, %ax
  movw %ax, %sp           # the top of our memory
1:
  pushfw                  # an 8086 keeps FLAGS bits 12-15 set, a 286 in real mode keeps
  popw %ax                # them clear: only a 386 changes bits 12-14 (IOPL, NT) as told
  movw %ax, %cx
  xorw $0x7000, %ax
  pushw %ax
  popfw
  pushfw
  popw %ax
  pushw %cx               # the flags as they were
  popfw
  xorw %cx, %ax
  testw $0x7000, %ax
  jnz 1f
  movw $NeedsA386, %dx
  movb $0x09, %ah
  int $0x21
  movw $0x4C01, %ax
  int $0x21
1:
  movzwl %sp, %esp        # g++'s 16-bit code addresses the stack through ESP
  cld
  movw $__bss_start, %di  # zero the BSS
  movw $__bss_end, %cx
  subw %di, %cx
  xorb %al, %al
  rep stosb
  movw $0x2523, %ax       # set the INT 23h vector to BreakHandler
  movw $BreakHandler, %dx
  int $0x21
  movw $0x3524, %ax       # keep the INT 24h vector DOS gave us in ES:BX
  int $0x21
  movw %bx, OldCritical
  movw %es, OldCritical+2
  pushw %ds               # the compiled code takes ES to be DS
  popw %es
  movw $0x2524, %ax       # and put CriticalHandler in front of it
  movw $CriticalHandler, %dx
  int $0x21
  call DosStart
  movb $0x4C, %ah         # end the program, main's status in AL
  int $0x21
BreakHandler:
  movb $1, %cs:BreakSeen  # for the status line, which DOS's ^C has left frozen
  iretw                   # DOS goes on with the call that saw the break
CriticalHandler:
  pushw %ds
  pushw %es
  pushal                  # 59h changes BX, CX, DX, SI, DI, DS and ES
  movb $0x59, %ah
  xorw %bx, %bx
  int $0x21
  movw %ax, %cs:CriticalCause  # what 59h says after the call: 83, failed here
  subw $32, %ax           # 32 sharing violation, 33 lock violation: below 2
  cmpw $2, %ax
  popal                   # the pops keep the flags
  popw %es
  popw %ds
  jae 1f
  movb $3, %al            # Fail
  iretw
1:
  pushfw                  # anything else: the handler before ours, as DOS calls it
  lcallw *%cs:OldCritical
  cmpb $2, %al            # Abort
  jne 2f
  movw $0x86, %cs:CriticalCause  # kStoppedByOperator
  movb $3, %al            # Fail
2:
  iretw
NeedsMemory:
  .ascii "This program needs "
  .byte __kib_tens, __kib_units  # the need's digits, as the link gives it
  .ascii " KiB of free memory.\r\n$"
NeedsA386:
  .ascii "This program needs a 386 or later.\r\n$"
  .lcomm OldCritical, 4
  .globl BreakSeen
  .lcomm BreakSeen, 1
  .globl CriticalCause
  .lcomm CriticalCause, 2
  .text
)");

// The command tail at PSP:80h (placed by dos.ld): a length byte, then at most 127 characters
// and a CR.
struct CommandTail {
  uint8_t length;
  char chars[127];
};
extern "C" const CommandTail PspCommandTail;

namespace {

// A copy of the tail, split in place: the DTA of a search overlays PSP:80h, so argv must not
// point there. Its last byte stays 0 and serves as the empty program name.
char Tail[sizeof(CommandTail)];
// 127 characters hold at most 64 arguments; then the program name and the closing null.
char* Arguments[1 + 64 + 1];

bool IsSeparator(char c) {
  return c == ' ' || c == '\t';
}

}  // namespace

extern "C" [[gnu::used]] int DosStart() {
  const CommandTail& tail = PspCommandTail;
  const uint8_t length = tail.length < sizeof tail.chars ? tail.length : sizeof tail.chars;
  int argc = 0;
  Arguments[argc++] = Tail + sizeof Tail - 1;
  bool inArgument = false;
  for (uint8_t i = 0; i < length; ++i) {
    const char c = tail.chars[i];
    if (IsSeparator(c)) {
      inArgument = false;
      continue;
    }
    Tail[i] = c;
    if (!inArgument) Arguments[argc++] = Tail + i;
    inArgument = true;
  }
  return main(argc, Arguments);
}
