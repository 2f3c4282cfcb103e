// CONFORM.COM: the search cases of search_cases.h on a real DOS. It builds the cases' tree
// at the root of the current drive, which must be empty, then writes one line for each
// case: what find first and find next answer (the names found, separated by spaces, or
// "error N"), and, where the case's mask is one a library routine uses, what that routine
// finds. A line "transfers" and the steps of RunTransfers follow. The answers are DOS's
// own; comparing them with the cases is left to the caller.
#include <stdint.h>

#include <sharedfile/sharedfile.h>

#include "dos/functions.h"
#include "host.h"
#include "line.h"
#include "search_cases.h"
#include "transfers.h"

using namespace sharedfile;

namespace {

using search_cases::Case;
using search_cases::Entry;
using search_cases::kCases;
using search_cases::kTree;

constexpr uint16_t kTreeSize = sizeof kTree / sizeof kTree[0];
// No case finds more; a search that goes on is cut off here.
constexpr uint16_t kMostFound = 40;

// Exit statuses.
constexpr int kRan = 0;
constexpr int kNoTree = 1;
constexpr int kNoFile = 2;

// 39h make directory: DX the zero-terminated name. The one DOS service the tree needs that
// the library has no use for.
uint16_t MakeDirectory(const char* name) {
  uint16_t ax = dos::kMakeDirectory;
  uint8_t failed;
  asm volatile("int $0x21\n\tsetc %1" : "+a"(ax), "=qm"(failed) : "d"(name) : "cc", "memory");
  return failed ? ax : 0;
}

int Compare(const char* a, const char* b) {
  for (; *a != 0 && *a == *b; ++a, ++b) {
  }
  return static_cast<uint8_t>(*a) - static_cast<uint8_t>(*b);
}

uint16_t Length(const char* text) {
  uint16_t length = 0;
  while (text[length] != 0) ++length;
  return length;
}

// "\PATH", zero-terminated: the tree's paths are below the drive root.
struct RootPath {
  char chars[66] = {'\\'};
  explicit RootPath(const char* path) {
    for (uint16_t i = 0; path[i] != 0 && i < sizeof chars - 2; ++i) chars[1 + i] = path[i];
  }
};

// Entries are made in name order, so that DOS, which lists a directory in the order its
// entries were made, lists them in name order too. A parent sorts before what it holds.
void SortTree(uint16_t (&order)[kTreeSize]) {
  for (uint16_t i = 0; i < kTreeSize; ++i) order[i] = i;
  for (uint16_t i = 1; i < kTreeSize; ++i)
    for (uint16_t j = i; j > 0 && Compare(kTree[order[j - 1]].path, kTree[order[j]].path) > 0;
         --j) {
      const uint16_t swap = order[j];
      order[j] = order[j - 1];
      order[j - 1] = swap;
    }
}

// The answer of a failed make, create or write, or 0.
uint16_t Make(const Entry& entry) {
  static const char kContent[16] = {'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x',
                                    'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x'};
  const RootPath path(entry.path);
  if (entry.attribute & search_cases::kDirectory) return MakeDirectory(path.chars);
  // Create gives a handle for writing whatever the attribute, read-only included.
  const host::Reply created = host::Create(path.chars, entry.attribute);
  if (created.failed) return static_cast<uint16_t>(created.value);
  const host::Handle handle = static_cast<host::Handle>(created.value);
  const host::Reply written = host::Write(handle, entry.size, kContent);
  host::Close(handle);
  if (written.failed) return static_cast<uint16_t>(written.value);
  return written.value == entry.size ? 0 : 1;
}

bool MakeTree() {
  uint16_t order[kTreeSize];
  SortTree(order);
  for (uint16_t i = 0; i < kTreeSize; ++i) {
    const Entry& entry = kTree[order[i]];
    const uint16_t error = Make(entry);
    if (error != 0) {
      Write("tree: ");
      Write(String(entry.path, Length(entry.path)));
      Write(": error ");
      WriteNumber(error);
      EndLine();
      return false;
    }
  }
  return true;
}

void WriteName(uint16_t found, String name) {
  if (found != 0) Write(" ");
  Write(name);
}

// Find first and find next as the host issues them.
void Searched(const Case& c) {
  host::Reply reply = host::FindFirst(c.pattern, c.mask);
  if (reply.failed) {
    Write("error ");
    WriteNumber(reply.value);
    EndLine();
    return;
  }
  uint16_t found = 0;
  for (; !reply.failed && found < kMostFound; ++found) {
    const char* name = host::GetDta()->name;
    WriteName(found, String(name, Length(name)));
    reply = host::FindNext();
  }
  // A search that ends other than with 18 says so.
  if (!reply.failed || reply.value != kNoMoreFiles) {
    Write(" end ");
    WriteNumber(reply.failed ? reply.value : 0);
  }
  EndLine();
}

// A NameField without its padding.
String Trimmed(const NameField& name) {
  uint16_t length = sizeof name.chars;
  while (length > 0 && name.chars[length - 1] == ' ') --length;
  return String(name.chars, length);
}

// What FindName (mask 0) or FindEntry (mask 10h) finds for the same pattern: every match
// of the search it starts, then of the calls with an empty pattern that continue it.
void Routine(const Case& c) {
  const String pattern(c.pattern, Length(c.pattern));
  uint16_t found = 0;
  if (c.mask == 0) {
    Write("FindName:");
    NameField name;
    for (String next = pattern; found < kMostFound && FindName(next, name) == kTrue; ++found) {
      Write(" ");
      Write(Trimmed(name));
      next = String();
    }
  } else {
    Write("FindEntry:");
    EntryInfo info;
    for (String next = pattern; found < kMostFound && FindEntry(next, info) == kTrue; ++found) {
      Write(" ");
      Write(Trimmed(info.name));
      next = String();
    }
  }
  EndLine();
}

}  // namespace

int main(int, char**) {
  if (!MakeTree()) return kNoTree;
  for (const Case& c : kCases) {
    Searched(c);
    // An empty pattern would continue the last search instead of starting one.
    if ((c.mask == 0 || c.mask == host::kAttrDirectory) && c.pattern[0] != 0) Routine(c);
  }
  WriteLine("transfers");
  return RunTransfers() ? kRan : kNoFile;
}
