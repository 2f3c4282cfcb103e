// Start-up of a DOS .COM program: DOS has loaded the image at 100h with CS = DS = ES = SS,
// SP near the top of the segment and the command tail in the PSP at 80h.
//
// _start zeroes the BSS (DOS does not), keeps Ctrl-C and Ctrl-Break from ending the program
// (an INT 23h handler that returns with IRET makes DOS carry on; DOS puts the old vector back
// from the PSP at exit), builds argc and argv from the command tail, calls main and ends the
// program with main's status as the errorlevel.
#include <stdint.h>

int main(int argc, char** argv);

asm(R"(
  .section .text.start, "ax", @progbits
  .globl _start
_start:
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
  call DosStart
  movb $0x4C, %ah         # end the program, main's status in AL
  int $0x21
BreakHandler:
  iretw                   # DOS goes on with the call that saw the break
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
