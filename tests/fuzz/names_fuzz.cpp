// Fuzz target: the routines that copy names. OpenFile fills OpenName and the searches fill
// SearchPattern with at most 64 characters and a zero after them, whatever the string; the
// searches write a match into the caller's 12-character NameField (and the records around
// it) and not one byte beyond.
#include <cstring>

#include <sharedfile/sharedfile.h>

#include "checking_host.h"

using namespace sharedfile;

namespace {

using checking::Require;

constexpr char kGuard = 0x5A;

// A caller's record with guard bytes on both sides.
template <class Record>
struct Guarded {
  char before[16];
  Record record;
  char after[16];

  Guarded() { std::memset(this, kGuard, sizeof *this); }
  bool Intact() const {
    for (char c : before)
      if (c != kGuard) return false;
    for (char c : after)
      if (c != kGuard) return false;
    return true;
  }
};

// The field holds the DTA's name up to its zero, at most 12 characters, then spaces.
void CheckField(const NameField& field, const char* match) {
  const size_t length = strnlen(match, 12);
  Require(std::memcmp(field.chars, match, length) == 0, "the name field does not hold the name");
  for (size_t i = length; i < 12; ++i)
    Require(field.chars[i] == ' ', "the name field is not padded");
}

}  // namespace

// The input: one byte choosing the routine, 13 bytes of the name a search finds, and the
// string handed to the routine.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 14) return 0;
  const uint8_t choice = data[0];
  checking::Script script;
  std::memcpy(script.matchName, data + 1, 13);
  script.given = reinterpret_cast<const char*>(data + 14);
  script.length = size - 14 > 0xFFFF ? 0xFFFF : size - 14;
  script.openFindsNothing = (choice & 0x80) != 0;
  checking::Expect(script);
  const String given(script.given, static_cast<uint16_t>(script.length));
  const char* match = script.matchName;
  const bool searches = !given.empty();

  // A name DOS would cut is refused before any DOS call; one that reaches DOS is whole
  // (the checking host requires it).
  switch (choice % 4) {
    case 0: {
      const FileHandle handle = OpenFile(given, choice);
      const bool reached = checking::NamesSeen() > 0;
      Require(reached ? handle == 5 : handle == -1, "OpenFile's answer");
      Require(reached || given.empty() || LastError() == kInvalidName, "OpenFile's refusal");
      if (reached) {
        Require(checking::NamesSeen() == (script.openFindsNothing ? 2 : 1), "names seen");
      }
      break;
    }
    case 1: {
      Guarded<NameField> name;
      const int16_t found = FindName(given, name.record);
      if (found == kTrue) CheckField(name.record, match);
      Require(name.Intact(), "FindName wrote beside the field");
      break;
    }
    case 2: {
      Guarded<EntryInfo> info;
      if (FindEntry(given, info.record) == kTrue) {
        CheckField(info.record.name, match);
        Require(info.record.size == 0x56781234, "FindEntry's size");
      }
      Require(info.Intact(), "FindEntry wrote beside the record");
      break;
    }
    case 3: {
      Guarded<SearchInfo> info;
      if (FindInfo(given, info.record) != 0) {
        CheckField(info.record.name, match);
        Require(info.record.size == 0x56781234 && info.record.date == 0x4321, "FindInfo's fields");
      }
      Require(info.Intact(), "FindInfo wrote beside the record");
      break;
    }
  }
  if (choice % 4 != 0) {
    // An empty pattern continues the search, naming nothing.
    const bool reached = checking::NamesSeen() > 0;
    const bool refused = SearchError() == kInvalidName;
    Require(searches ? reached != refused : !reached && !refused,
            "a pattern refused, or else searched");
  }
  return 0;
}
