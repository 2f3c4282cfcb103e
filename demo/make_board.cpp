// Lays out a small sample board: DIR/BBS/GLOBAL/SYSTEM/MESSAGES.HDR with a few header
// records, their words chosen to show the wrap-around cases.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "header_format.h"

namespace {

// FFFFh wraps to 0000h, 7FFFh to 8000h (-32768 as a signed word).
constexpr std::uint16_t kWords[] = {0x0041, 0x7FFF, 0xFFFF, 0x0000, 0x1234};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: make_board DIR\n";
    return 2;
  }
  const std::filesystem::path system = std::filesystem::path(argv[1]) / "BBS/GLOBAL/SYSTEM";
  std::filesystem::create_directories(system);
  std::ofstream header(system / "MESSAGES.HDR", std::ios::binary);
  for (std::size_t k = 0; k < std::size(kWords); ++k) {
    // The rest of a record is text the upgrade must leave as it is.
    std::string record(kRecordSize, ' ');
    const std::string subject = "Message " + std::to_string(k + 1);
    record.replace(0, subject.size(), subject);
    record[kAdjustedWordOffset] = static_cast<char>(kWords[k] & 0xFF);
    record[kAdjustedWordOffset + 1] = static_cast<char>(kWords[k] >> 8);
    header.write(record.data(), static_cast<std::streamsize>(record.size()));
  }
  header.close();
  if (!header) {
    std::cerr << "make_board: could not write " << (system / "MESSAGES.HDR") << "\n";
    return 1;
  }
  std::cout << "sample board in " << argv[1] << ": " << std::size(kWords) << " records\n";
  return 0;
}
