// A fixture that gives each test a fresh scripted host.
#ifndef TESTS_SCRIPTED_TEST_H
#define TESTS_SCRIPTED_TEST_H

#include <gtest/gtest.h>

#include <sharedfile/sharedfile.h>

#include "modes.h"
#include "scripted_host.h"

class ScriptedTest : public testing::Test {
 protected:
  void SetUp() override { ResetScripted(); }
  ScriptedHost& dos = Scripted();

  // Gives the host a file name holding bytes, opens it with OpenFile as the run does and
  // forgets the calls made so far.
  sharedfile::FileHandle OpenFileHolding(const std::string& name, std::vector<uint8_t> bytes) {
    dos.files[name] = std::move(bytes);
    const sharedfile::FileHandle handle =
        sharedfile::OpenFile(sharedfile::String(name.data(), name.size()), kRunMode);
    dos.log.clear();
    return handle;
  }
};

// A fixture with a 408-byte file open (three records of 136 bytes, each byte its offset
// modulo 256), and h the handle as the log shows it.
class OpenFileTest : public ScriptedTest {
 protected:
  void SetUp() override {
    ScriptedTest::SetUp();
    std::vector<uint8_t> bytes(408);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i);
    handle = OpenFileHolding(kName, bytes);
    h = std::to_string(handle);
  }
  std::vector<uint8_t>& file() { return dos.files[kName]; }

  static constexpr const char* kName = "C:\\H.DAT";
  sharedfile::FileHandle handle = -1;
  std::string h;
};

#endif
