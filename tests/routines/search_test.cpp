// The search family's shared state, through the routines.
#include <cstring>
#include <string>

#include "scripted_test.h"

using namespace sharedfile;

namespace {

// The two matches cover both shapes of a name: A.TXT has to be padded, while LONGNAME.EXT is 8 + 1
// + 3 = 12 characters and fills the field exactly.
class SearchTest : public ScriptedTest {
 protected:
  void SetUp() override {
    ScriptedTest::SetUp();
    dos.matches = {{"A.TXT"}, {"LONGNAME.EXT"}};
  }
  // The field is blank padded with no terminator to rely on, so its length is given.
  static std::string Field(const NameField& name) { return std::string(name.chars, 12); }
};

TEST_F(SearchTest, FindNameStartsASearchForNormalFilesThroughTheCurrentDta) {
  NameField name;
  EXPECT_EQ(FindName("C:\\*.*", name), kTrue);
  EXPECT_EQ(Field(name), "A.TXT       ");
  EXPECT_EQ(dos.log, (std::vector<std::string>{"GetDta", "FindFirst C:\\*.* 0"}));
}

TEST_F(SearchTest, AnEmptyPatternContinuesUntilThereAreNoMore) {
  NameField name;
  FindName("*.*", name);
  // An empty name means "go on with the search", not a pattern that matches nothing.
  EXPECT_EQ(FindName(String(), name), kTrue);
  EXPECT_EQ(Field(name), "LONGNAME.EXT");
  // The marker shows that the failed call writes nothing; the name found before would hide a field
  // filled again with the same text.
  std::memset(name.chars, 'x', sizeof name.chars);
  EXPECT_EQ(FindName(String(), name), kFalse);
  EXPECT_EQ(Field(name), "xxxxxxxxxxxx") << "left as it was";
  // One FindNext found the second name and one met the end.
  EXPECT_EQ(dos.Count("FindNext"), 2u);
  EXPECT_EQ(dos.Count("GetDta"), 1u) << "the DTA is noted when the search begins";
}

TEST_F(SearchTest, NoMatchLeavesTheNameAlone) {
  dos.matches.clear();
  NameField name;
  std::memset(name.chars, 'x', sizeof name.chars);
  EXPECT_EQ(FindName("NONE.*", name), kFalse);
  EXPECT_EQ(Field(name), "xxxxxxxxxxxx");
}

// DOS would cut it to 64 characters, into another pattern: refused before any DOS call.
TEST_F(SearchTest, APatternDosWouldCutIsRefusedBeforeAnyCall) {
  // 3 + 62 = 65 characters, one more than DOS takes.
  const std::string pattern = "C:\\" + std::string(62, 'P');
  NameField name;
  EXPECT_EQ(FindName(String(pattern.data(), pattern.size()), name), kFalse);
  // The answer kFalse is the same as for no match, so SearchError is what tells a refused pattern
  // from an empty result.
  EXPECT_EQ(SearchError(), kInvalidName);
  EXPECT_TRUE(dos.log.empty());
}

}  // namespace

namespace {

// Each match gives name, attributes, size, time and date. The times and dates are chosen for the
// stamp that FindInfo makes of them: ODD.TXT's add up to exactly FFFFh.
class ListingTest : public SearchTest {
 protected:
  void SetUp() override {
    SearchTest::SetUp();
    dos.matches = {{".", host::kAttrDirectory, 0, 0x1111, 0x2222},
                   {"MSGS.DAT", host::kAttrArchive, 0x12345678, 0x7BE0, 0x5A21},
                   {"ODD.TXT", 0, 3, 0xFFFE, 0x0001}};
  }
};

TEST_F(ListingTest, FindEntryListsDirectoriesTooWithTheirSizes) {
  EntryInfo info;
  EXPECT_EQ(FindEntry("SUB\\*.*", info), kTrue);
  EXPECT_EQ(Field(info.name), ".           ");
  EXPECT_EQ(info.size, 0u);
  // 16 is the directory attribute, which makes DOS list directories along with normal files.
  // FindName and FindInfo search with 0.
  EXPECT_EQ(dos.Calls("FindFirst")[0], "FindFirst SUB\\*.* 16");
  EXPECT_EQ(FindEntry(String(), info), kTrue);
  EXPECT_EQ(Field(info.name), "MSGS.DAT    ");
  EXPECT_EQ(info.size, 0x12345678u);
}

TEST_F(ListingTest, FindInfoGivesSizeDateAndANeverZeroStamp) {
  SearchInfo info;
  // The directory entry is taken off so that MSGS.DAT is the first match.
  dos.matches.erase(dos.matches.begin());
  // The stamp is time + date + 1 in 16 bits: 7BE0h + 5A21h + 1 = D602h. For ODD.TXT below, FFFEh +
  // 1 + 1 wraps to 0 and is replaced by 1.
  EXPECT_EQ(FindInfo("*.*", info), static_cast<uint16_t>(0x7BE0 + 0x5A21 + 1));
  EXPECT_EQ(Field(info.name), "MSGS.DAT    ");
  EXPECT_EQ(info.size, 0x12345678u);
  EXPECT_EQ(info.date, 0x5A21);
  EXPECT_EQ(dos.Calls("FindFirst")[0], "FindFirst *.* 0");
  // Time and date adding up to FFFFh would give 0, which means no match: it is 1.
  EXPECT_EQ(FindInfo(String(), info), 1);
  EXPECT_EQ(Field(info.name), "ODD.TXT     ");
}

TEST_F(ListingTest, AfterTheLastMatchTheRecordsAreLeftAlone) {
  EntryInfo entry;
  SearchInfo info;
  std::memset(&entry, 'x', sizeof entry);
  std::memset(&info, 'y', sizeof info);
  dos.matches.clear();
  EXPECT_EQ(FindEntry("NONE", entry), kFalse);
  EXPECT_EQ(FindEntry(String(), entry), kFalse);
  EXPECT_EQ(FindInfo("NONE", info), 0);
  EXPECT_EQ(FindInfo(String(), info), 0);
  // The whole objects are compared byte by byte, which also holds their sizes to 16 and 18 bytes:
  // a 12-character name and a 4-byte size, plus a 2-byte date in the second.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(&entry), sizeof entry), std::string(16, 'x'));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(&info), sizeof info), std::string(18, 'y'));
}

TEST_F(ListingTest, ASearchBegunByOneMemberIsContinuedByAnother) {
  NameField name;
  SearchInfo info;
  EntryInfo entry;
  EXPECT_EQ(FindName("*.*", name), kTrue);
  // The position belongs to the search and not to the routine: FindName took the "." entry, so
  // FindInfo gets MSGS.DAT and FindEntry gets ODD.TXT.
  EXPECT_EQ(FindInfo(String(), info), static_cast<uint16_t>(0x7BE0 + 0x5A21 + 1));
  EXPECT_EQ(FindEntry(String(), entry), kTrue);
  EXPECT_EQ(Field(entry.name), "ODD.TXT     ");
  // Continuing through another routine does not ask for the DTA again.
  EXPECT_EQ(dos.Count("GetDta"), 1u);
}

}  // namespace
