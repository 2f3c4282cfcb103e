// Temporary boards on disk and runs of the real utility in them.
#ifndef TESTS_BOARD_H
#define TESTS_BOARD_H

#include <fcntl.h>
#include <stdint.h>

#include <filesystem>
#include <string>
#include <vector>

#include "header_format.h"

// The two warning lines every run that goes ahead begins with, and its last line when all
// went well: the utility's own, byte for byte.
constexpr const char* kWarnings =
    "Updating MESSAGES.HDR for .12  --  do not run this again\r\n"
    "this may take a few minutes...\r\n";
constexpr const char* kDoneLine = "done.\r\n";

// A fresh directory under the system's temporary folder, removed with everything in it.
class TempTree {
 public:
  TempTree();
  ~TempTree();
  TempTree(const TempTree&) = delete;
  TempTree& operator=(const TempTree&) = delete;
  const std::filesystem::path& root() const { return root_; }

 private:
  std::filesystem::path root_;
};

// Writes bytes to path, making its directories.
void WriteFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> ReadFile(const std::filesystem::path& path);

// The header in the folder of a board (the folder that is drive C:), kHeaderPath there.
std::filesystem::path HeaderIn(const std::filesystem::path& board);

// count records of 136 bytes, each byte a function of its offset, so that a stray write
// shows anywhere.
std::vector<uint8_t> Records(size_t length);
// The offset of record's word in the file, records counted from 1.
constexpr size_t WordOffset(size_t record) {
  return (record - 1) * kRecordSize + kAdjustedWordOffset;
}
uint16_t WordAt(const std::vector<uint8_t>& bytes, size_t at);
void SetWordAt(std::vector<uint8_t>& bytes, size_t at, uint16_t value);
// A header of so many records, every word changing in both its bytes when adjusted, so that
// a torn word shows.
std::vector<uint8_t> BoardBytes(size_t records);

// A board's bytes as runs leave them, what a test expects of the header after them: the
// word of every record from first up to end (counted from 1, end not included; by default
// to the last) that lies wholly inside the file by more, every other byte as it was.
std::vector<uint8_t> Adjusted(std::vector<uint8_t> bytes, uint16_t by = 1, size_t first = 1,
                              size_t end = SIZE_MAX);

struct RunResult {
  int status = -1;  // exit status, or -1 when it did not exit normally
  std::string out, err;
};

// The last line of a run's output, without its CR LF.
std::string LastLine(std::string out);

// How a stop line ends where the records after the adjusted ones are unchanged, as the
// utility writes it: "; 16 of 400 records were adjusted, the rest are unchanged; to finish,
// run: upgrade --from 17" for adjusted 16 of records 400.
std::string HowFar(size_t adjusted, size_t records);

// Takes an fcntl lock of type (F_WRLCK, or F_RDLCK on a read-only descriptor) on length
// bytes at offset of path (length 0: to the end and past it), as another program of the
// board locks: with command F_SETLK a classic lock, with F_OFD_SETLK an open file
// description's; true once it is held, until this process ends (RangeLockHolder, in
// holder.h, holds one in a child).
bool LockBytesOf(const std::filesystem::path& path, off_t offset, off_t length,
                 short type = F_WRLCK, int command = F_SETLK);
// A write lock on the word (two bytes) at offset, as another program locks a record
// (WordLockHolder holds one in a child).
bool LockWord(const std::filesystem::path& path, size_t offset, int command = F_SETLK);

// Runs program with arguments in directory cwd and waits for it: what it wrote on its
// standard output and error, and its exit status. StartProgram (program.h) starts one any
// other way a test needs.
RunResult RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                     const std::filesystem::path& cwd);

#endif
