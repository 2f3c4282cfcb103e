// The search family's shared state, through the routines.
#include <cstring>
#include <string>

#include "scripted_test.h"

namespace {

// Runs FindName against the scripted host, which starts each test with two matches: one shorter
// than the 12 characters of a name field and one that fills it. A pattern begins a search and an
// empty pattern continues it, so a test that continues depends on its own earlier call.
class SearchTest : public ScriptedTest {
 protected:
  void SetUp() override {
    ScriptedTest::SetUp();
    dos.matches = {{"A.TXT"}, {"LONGNAME.EXT"}};
  }
  // Takes all 12 characters, so no terminator is needed and a short name compares with its
  // padding: "A.TXT" is followed by 7 blanks.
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
  EXPECT_EQ(FindName(String(), name), kTrue);
  EXPECT_EQ(Field(name), "LONGNAME.EXT");
  std::memset(name.chars, 'x', sizeof name.chars);
  EXPECT_EQ(FindName(String(), name), kFalse);
  EXPECT_EQ(Field(name), "xxxxxxxxxxxx") << "left as it was";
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

TEST_F(SearchTest, APatternIsCutAt64Characters) {
  const std::string pattern = "C:\\" + std::string(80, 'P');
  NameField name;
  FindName(String(pattern.data(), pattern.size()), name);
  // The pattern is 83 characters long; the host sees "C:\" and 61 of the 80 P's.
  EXPECT_EQ(dos.Calls("FindFirst")[0], "FindFirst " + pattern.substr(0, 64) + " 0");
}

}  // namespace
