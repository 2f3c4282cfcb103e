// DOS directory search (4Eh, 4Fh) over a Linux directory, and the disk transfer area.
#include <array>
#include <cstring>

#include "calls.h"
#include "posix.h"

namespace sharedfile::host::posix {

// ---------------------------------------------------------------------------------------
// Patterns as DOS compares them
// ---------------------------------------------------------------------------------------

namespace {

char Upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

}  // namespace

bool PatternOf(std::string_view given, FcbName& pattern) {
  pattern.fill(' ');
  if (given == "." || given == "..") {
    std::memcpy(pattern.data(), given.data(), given.size());
    return true;
  }
  size_t i = 0;
  auto field = [&](char* out, size_t width) {
    size_t k = 0;
    for (; i < given.size() && given[i] != '.'; ++i) {
      if (given[i] == '*') {
        while (k < width) out[k++] = '?';
        while (i < given.size() && given[i] != '.') ++i;
        return;
      }
      if (k < width) out[k++] = Upper(given[i]);
    }
  };
  field(pattern.data(), 8);
  if (i < given.size()) {
    ++i;  // the dot
    field(pattern.data() + 8, 3);
  }
  return i == given.size();
}

FcbName FcbOf(std::string_view dosName) {
  FcbName fcb;
  fcb.fill(' ');
  if (dosName == "." || dosName == "..") {
    std::memcpy(fcb.data(), dosName.data(), dosName.size());
    return fcb;
  }
  const size_t dot = dosName.find('.');
  const std::string_view base = dosName.substr(0, dot);
  std::memcpy(fcb.data(), base.data(), std::min<size_t>(base.size(), 8));
  if (dot != std::string_view::npos) {
    const std::string_view extension = dosName.substr(dot + 1);
    std::memcpy(fcb.data() + 8, extension.data(), std::min<size_t>(extension.size(), 3));
  }
  return fcb;
}

bool Matches(const FcbName& pattern, const FcbName& name) {
  for (size_t k = 0; k < pattern.size(); ++k)
    if (pattern[k] != '?' && pattern[k] != name[k]) return false;
  return true;
}

namespace {

// An entry is passed over when it is hidden, system or a directory and the mask does not
// ask for that; read-only and archive are not looked at. A mask of the volume label alone
// asks for the label only, and this drive has none.
bool AttributeWanted(uint8_t attribute, uint16_t mask) {
  constexpr uint16_t kVolumeLabel = 0x08;
  if (mask == kVolumeLabel) return false;
  const uint8_t special = kAttrHidden | kAttrSystem | kAttrDirectory;
  return (attribute & special & ~mask) == 0;
}

// ---------------------------------------------------------------------------------------
// Searches in progress
//
// Find first takes a snapshot of the matches into one of a few slots; the DTA's search
// bytes name the slot, a ticket that tells a slot's searches apart, and the next match.
// An abandoned search costs nothing: its slot goes to a later search, and a find next
// through the old DTA contents then answers no more files.
// ---------------------------------------------------------------------------------------

struct Match {
  std::string name;
  uint8_t attribute;
  uint16_t time;
  uint16_t date;
  uint32_t size;
};

struct SearchSlot {
  uint32_t ticket = 0;
  std::vector<Match> matches;
};

// Each thread has its own DTA and searches, as each DOS program has.
constexpr size_t kSearchSlots = 8;
thread_local std::array<SearchSlot, kSearchSlots> Slots;
thread_local size_t NextSlot = 0;
thread_local uint32_t NextTicket = 1;

thread_local DiskTransferArea Dta;

// The DTA's search bytes, as DOS's own reserved area: 00h drive (1 = A), 01h the pattern in
// FCB form, 0Ch the mask, 0Dh the next match, 0Fh the slot, 11h the ticket.
constexpr size_t kDriveByte = 0x00;
constexpr size_t kPatternBytes = 0x01;
constexpr size_t kMaskByte = 0x0C;
constexpr size_t kNextBytes = 0x0D;
constexpr size_t kSlotBytes = 0x0F;
constexpr size_t kTicketBytes = 0x11;
constexpr uint8_t kDriveC = 3;

void Put16(size_t at, uint16_t value) {
  Dta.search[at] = static_cast<uint8_t>(value);
  Dta.search[at + 1] = static_cast<uint8_t>(value >> 8);
}

uint16_t Get16(size_t at) {
  return static_cast<uint16_t>(Dta.search[at] | Dta.search[at + 1] << 8);
}

Match MatchOf(const std::string& name, uint8_t attribute, const struct stat& status) {
  Match match{name, attribute, 0, 0, 0};
  PackDosTime(status.st_mtime, match.time, match.date);
  // Directories have no size on DOS; a host file past 4 GiB shows DOS's largest.
  if (S_ISREG(status.st_mode))
    match.size = status.st_size > 0xFFFFFFFF ? 0xFFFFFFFF : static_cast<uint32_t>(status.st_size);
  return match;
}

Reply Deliver(size_t slot, uint16_t next) {
  SearchSlot& search = Slots[slot];
  if (next >= search.matches.size()) {
    search = SearchSlot();
    return Fail(kNoMoreFiles);
  }
  const Match& match = search.matches[next];
  Dta.attribute = match.attribute;
  Dta.time = match.time;
  Dta.date = match.date;
  Dta.sizeLow = static_cast<uint16_t>(match.size);
  Dta.sizeHigh = static_cast<uint16_t>(match.size >> 16);
  std::memset(Dta.name, 0, sizeof Dta.name);
  std::memcpy(Dta.name, match.name.data(), std::min(match.name.size(), sizeof Dta.name - 1));
  Put16(kNextBytes, static_cast<uint16_t>(next + 1));
  return Done(0);
}

// The match of a name without wildcards in a folder that cannot be listed, found by the
// name exactly as given: true, with it in matches where the mask asks for it; false where
// that cannot tell (no such exact name: it may be there in another letter case).
bool FindExactly(const char* pattern, uint16_t attributes, std::vector<Match>& matches) {
  ResolvedPath exact;
  if (ResolvePath(pattern, LastPart::kName, exact) != 0 || !exact.exists || exact.hidden)
    return false;
  const std::string_view given =
      std::string_view(pattern).substr(std::string_view(pattern).find_last_of("\\/:") + 1);
  std::string name;
  if (!ReduceComponent(given, name)) return false;
  const uint8_t attribute = DosAttribute(exact.status, false);
  if (attribute != 0xFF && AttributeWanted(attribute, attributes))
    matches.push_back(MatchOf(UpperCase(name), attribute, exact.status));
  return true;
}

}  // namespace

}  // namespace sharedfile::host::posix

namespace sharedfile::host {

using namespace posix;

// ---------------------------------------------------------------------------------------
// The DTA, find first, find next
// ---------------------------------------------------------------------------------------

DiskTransferArea* GetDta() {
  return &Dta;
}

Reply FindFirst(const char* pattern, uint16_t attributes) {
  // DOS looks for a file of no name, and does not find it.
  if (pattern[0] == 0) return Fail(kFileNotFound);
  ResolvedPath path;
  if (const uint16_t error = ResolvePath(pattern, LastPart::kPattern, path)) return Fail(error);
  FcbName fcb;
  // Nothing matches a directory alone, or a name with two dots.
  if (path.last.empty() || !PatternOf(path.last, fcb)) return Fail(kNoMoreFiles);
  std::vector<DosEntry> entries;
  std::vector<std::string> outside;
  std::vector<Match> matches;
  if (!ListDirectory(path.root, path.directory, entries, &outside)) {
    const int error = errno;
    // A folder that may be entered but not listed (mode 0711) still answers for a name
    // without wildcards that is there exactly as given: that needs only leave to enter it.
    if (error != EACCES || path.last.find_first_of("?*") != std::string::npos ||
        !FindExactly(pattern, attributes, matches))
      return Fail(DosError(error, Failing::kPath));
    if (matches.empty()) return Fail(kNoMoreFiles);
  }

  // A subdirectory begins with its two dot entries; the root has none.
  if (path.directory != path.root) {
    for (const char* dots : {".", ".."}) {
      struct stat status;
      const std::string dir = path.directory + (dots[1] == 0 ? "" : "/..");
      if (!AttributeWanted(kAttrDirectory, attributes) || !Matches(fcb, FcbOf(dots)) ||
          SystemCall.stat(dir.c_str(), &status) != 0)
        continue;
      matches.push_back(MatchOf(dots, kAttrDirectory, status));
    }
  }
  for (const DosEntry& entry : entries)
    if (AttributeWanted(entry.attribute, attributes) && Matches(fcb, FcbOf(entry.dosName)))
      matches.push_back(MatchOf(entry.dosName, entry.attribute, entry.status));
  if (matches.empty()) {
    // What matches leads out of the drive: refused and said so, never "no such file".
    for (const std::string& name : outside)
      if (Matches(fcb, FcbOf(name))) return Fail(kLinkOutside);
    return Fail(kNoMoreFiles);
  }

  const size_t slot = NextSlot;
  NextSlot = (NextSlot + 1) % kSearchSlots;
  const uint32_t ticket = NextTicket++;
  if (NextTicket == 0) NextTicket = 1;
  Slots[slot].ticket = ticket;
  Slots[slot].matches = std::move(matches);

  std::memset(Dta.search, 0, sizeof Dta.search);
  Dta.search[kDriveByte] = kDriveC;
  std::memcpy(Dta.search + kPatternBytes, fcb.data(), fcb.size());
  Dta.search[kMaskByte] = static_cast<uint8_t>(attributes);
  Put16(kSlotBytes, static_cast<uint16_t>(slot));
  Put16(kTicketBytes, static_cast<uint16_t>(ticket));
  Put16(kTicketBytes + 2, static_cast<uint16_t>(ticket >> 16));
  return Deliver(slot, 0);
}

Reply FindNext() {
  const size_t slot = Get16(kSlotBytes);
  const uint32_t ticket = Get16(kTicketBytes) | uint32_t{Get16(kTicketBytes + 2)} << 16;
  if (slot >= kSearchSlots || ticket == 0 || Slots[slot].ticket != ticket)
    return Fail(kNoMoreFiles);
  return Deliver(slot, Get16(kNextBytes));
}

}  // namespace sharedfile::host
