// Uses every public name a program of the board needs, all in namespace sharedfile, so that each
// compiles cleanly: the routines, the mode bytes and error codes, the answers and reasons, and the
// version. Prints the version and lists the header's first word, from the folder that holds the
// board.
#include <sharedfile/sharedfile.h>
#include <sharedfile/text.h>
#include <sharedfile/version.h>
#include <sharedfile/wait.h>

#include <cstdio>

using namespace sharedfile;

// A program's own names beside the library's, at the top level: a search of its own, with
// the very arguments of the library's own internal one, neither replaces the other.
uint16_t Search(sharedfile::String pattern, uint16_t attributes) {
  return static_cast<uint16_t>(pattern.length + attributes);
}

namespace {

void AddOne(void* bytes, uint16_t count, void* context) {
  unsigned char* b = static_cast<unsigned char*>(bytes);
  if (count > 0) b[0] = static_cast<unsigned char>(b[0] + *static_cast<unsigned char*>(context));
}

}  // namespace

int main() {
  std::printf("%s\n", SHAREDFILE_VERSION_STRING);
  static_assert(SHAREDFILE_VERSION_MAJOR >= 1, "a version");
  char path[] = "C:\\BBS\\GLOBAL\\SYSTEM\\MESSAGES.HDR";
  NameField name;
  if (FindName(path, name) != kTrue) return 1;
  SetRetryLimit(0);
  const FileHandle h = OpenFile(path, kReadAccess | kShareDenyNone | kNoInherit);
  if (h == -1) {
    const String why = ReasonWords(LastError());
    std::printf("%.*s\n", static_cast<int>(why.length), why.chars);
    return 2;
  }
  unsigned char word[2] = {0, 0};
  const uint16_t answer = ReadAt(h, 114, 2, word);
  if (AnsweredError(answer) || answer != 2) return 3;
  unsigned char step = 0;
  UpdateAt(h, 0, 0, word, AddOne, &step);
  SearchInfo info;
  const FileStamp stamp = FindInfo(path, info);
  CloseFile(h);
  std::printf("0x%02X%02X %d %d\n", word[1], word[0], stamp != 0, Search(String("a"), 0));
  return 0;
}
