// A fixture that gives each test a fresh scripted host.
#ifndef TESTS_SCRIPTED_TEST_H
#define TESTS_SCRIPTED_TEST_H

#include <gtest/gtest.h>

#include "scripted_host.h"
#include "sharedfile.h"

class ScriptedTest : public testing::Test {
 protected:
  void SetUp() override { ResetScripted(); }
  ScriptedHost& dos = Scripted();

  // Opens name (which the host then holds) and forgets the calls made so far.
  FileHandle OpenExisting(const std::string& name, std::vector<uint8_t> bytes) {
    dos.files[name] = std::move(bytes);
    const FileHandle handle = OpenFile(String(name.data(), name.size()), 0x82);
    dos.log.clear();
    return handle;
  }
};

#endif
