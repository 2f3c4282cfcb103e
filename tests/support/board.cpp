/*
 * Builds the boards that tests run against and works out what they should hold afterwards.
 * BoardBytes makes the header's bytes, WriteFile puts them on disk, RunProgram runs a program on
 * them, and Adjusted gives the bytes to compare with what ReadFile returns. The lock helpers play
 * another program that holds part of a file.
 */
#include "board.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "header_format.h"
#include "outputs.h"
#include "program.h"

namespace fs = std::filesystem;

TempTree::TempTree() {
  std::string tmpl = (fs::temp_directory_path() / "board-XXXXXX").string();
  // mkdtemp writes the name it chose over the X's in tmpl, so the string is the real path only
  // after this call.
  if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  root_ = tmpl;
}

TempTree::~TempTree() {
  std::error_code ignored;
  // Read-only files and directories a test left behind must not stop the clean-up.
  for (auto& entry : fs::recursive_directory_iterator(root_, ignored))
    fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ignored);
  fs::remove_all(root_, ignored);
}

void WriteFile(const fs::path& path, const std::vector<uint8_t>& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

std::vector<uint8_t> ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  // A file that cannot be opened gives the same empty result as an empty one.
  if (!in) return {};
  // In one read: the large boards are tens of megabytes.
  std::vector<uint8_t> bytes(static_cast<size_t>(in.tellg()));
  // Opening at the end made tellg give the size; the read has to start from the front again.
  in.seekg(0);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

fs::path HeaderIn(const fs::path& board) {
  // The first character is skipped because a leading slash would make the path absolute, and
  // joining it below would then drop board.
  std::string relative = kHeaderPath + 1;
  for (char& c : relative)
    if (c == '\\') c = '/';
  return board / relative;
}

std::vector<uint8_t> Records(size_t length) {
  std::vector<uint8_t> bytes(length);
  // The second term keeps the pattern from repeating every 256 bytes: offset 0 holds 0, offset 256
  // holds 1.
  for (size_t i = 0; i < length; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + i / 256);
  return bytes;
}

// Low byte first. Both at and at + 1 must lie inside bytes; neither is checked.
uint16_t WordAt(const std::vector<uint8_t>& bytes, size_t at) {
  return static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8);
}

void SetWordAt(std::vector<uint8_t>& bytes, size_t at, uint16_t value) {
  bytes[at] = static_cast<uint8_t>(value);
  bytes[at + 1] = static_cast<uint8_t>(value >> 8);
}

std::vector<uint8_t> BoardBytes(size_t records) {
  std::vector<uint8_t> bytes = Records(records * kRecordSize);
  // The low byte is 0xFF so that adding 1 carries into the high one: record 1 goes from 0x01FF to
  // 0x0200.
  for (size_t r = 1; r <= records; ++r)
    SetWordAt(bytes, WordOffset(r), static_cast<uint16_t>((r & 0xFF) << 8 | 0xFF));
  return bytes;
}

std::string LastLine(std::string out) {
  // The closing CR LF goes first, or the search below would find it and return an empty line.
  if (out.size() >= 2 && out.compare(out.size() - 2, 2, "\r\n") == 0) out.resize(out.size() - 2);
  const size_t start = out.rfind("\r\n");
  return start == std::string::npos ? out : out.substr(start + 2);
}

std::string HowFar(size_t adjusted, size_t records) {
  return "; " + std::to_string(adjusted) + " of " + std::to_string(records) +
         " records were adjusted, the rest are unchanged; to finish, run: upgrade --from " +
         std::to_string(adjusted + 1);
}

// The sum wraps at 16 bits, and the loop ends at the first word not wholly inside bytes, which is
// what makes the default end of SIZE_MAX work.
std::vector<uint8_t> Adjusted(std::vector<uint8_t> bytes, uint16_t by, size_t first, size_t end) {
  for (size_t record = first; record < end; ++record) {
    const size_t at = WordOffset(record);
    if (at + kWordSize > bytes.size()) break;
    SetWordAt(bytes, at, static_cast<uint16_t>(WordAt(bytes, at) + by));
  }
  return bytes;
}

RunResult RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                     const fs::path& cwd) {
  StartOptions options;
  options.cwd = cwd;
  options.out = Stream::Pipe();
  options.err = Stream::Pipe();
  Started run = StartProgram(program, arguments, options);
  RunResult result;
  // Standard error is small; read it after standard output has closed.
  result.out = ReadAll(run.out());
  result.err = ReadAll(run.err());
  // Waiting comes after both pipes are drained: a child blocked on a full pipe would never exit.
  result.status = ExitStatus(run.Wait());
  return result;
}

bool LockBytesOf(const fs::path& path, off_t offset, off_t length, short type, int command) {
  const int fd = open(path.c_str(), (type == F_RDLCK ? O_RDONLY : O_RDWR) | O_CLOEXEC);
  // Zeroing matters beyond tidiness: the F_OFD_ commands require l_pid to be 0.
  struct flock lock = {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = offset;
  lock.l_len = length;
  // The descriptor is not closed here, since closing it would give the lock up.
  return fd >= 0 && fcntl(fd, command, &lock) == 0;
}

bool LockWord(const fs::path& path, size_t offset, int command) {
  return LockBytesOf(path, static_cast<off_t>(offset), kWordSize, F_WRLCK, command);
}
