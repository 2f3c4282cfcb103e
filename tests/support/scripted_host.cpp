/*
 * Stands in for the host's calls with files, handles, clock and console kept in memory, all in one
 * shared ScriptedHost that the tests set up and inspect. A typical file call logs itself, then
 * asks Scripted for a queued answer, and acts on the in-memory files only if there is none.
 * Failures also set the extended error, which ExtendedError reports afterwards. Time does not pass
 * by itself: the clock is moved by given-up time slices and brief sleeps, so waits run the same
 * way each time.
 */
#include "scripted_host.h"

#include <algorithm>
#include <cstring>

using namespace sharedfile;

namespace {

// ResetScripted assigns over this one object, so a reference taken from Scripted() stays good
// across a reset.
ScriptedHost* instance = new ScriptedHost;

std::string Text(const char* s) {
  return s;
}

// Numbers are written in decimal, a uint8_t too: Entry("Seek", 5, 0, -1) gives "Seek 5 0 -1".
// Tests use this text as a key for scripted answers, so changing the format changes which answers
// match.
template <class... Args>
std::string Entry(const std::string& service, Args... args) {
  std::string entry = service;
  ((entry += " " + std::to_string(args)), ...);
  return entry;
}

// A queued answer for this very call (the log entry just made, "Read 5 2"), else for
// service, if the test gave one.
bool Scripted(const std::string& service, host::Reply& reply) {
  // The caller must have logged its call already, since the last log entry is the key looked up
  // here.
  auto it =
      instance->log.empty() ? instance->script.end() : instance->script.find(instance->log.back());
  // A queue for the exact call that has run empty falls back to the service's own queue.
  if (it == instance->script.end() || it->second.empty()) it = instance->script.find(service);
  if (it == instance->script.end() || it->second.empty()) return false;
  reply = it->second.front();
  // Each answer serves one call; when the queues are empty the service behaves normally again.
  it->second.pop_front();
  // The test may give a different extended code for this failure in extendedFor; otherwise the
  // failure code serves as both.
  if (reply.failed) {
    const auto extended = instance->extendedFor.find(static_cast<uint16_t>(reply.value));
    instance->extendedError = extended == instance->extendedFor.end()
                                  ? static_cast<uint16_t>(reply.value)
                                  : extended->second;
    reply.reason = instance->extendedError;
  }
  return true;
}

host::Reply Ok(uint32_t value) {
  return {false, value};
}
// A failure of the host's own, as DOS would answer it: 59h tells the code itself.
host::Reply Error(uint16_t code) {
  instance->extendedError = code;
  return {true, code, code};
}

// Null for a handle that was never given out or is closed, which the callers turn into
// kInvalidHandle.
ScriptedHost::OpenFile* Find(host::Handle handle) {
  auto it = instance->handles.find(handle);
  return it == instance->handles.end() ? nullptr : &it->second;
}

void Fill(const ScriptedMatch& match) {
  host::DiskTransferArea& dta = instance->dta;
  dta.attribute = match.attribute;
  dta.time = match.time;
  dta.date = match.date;
  // The size is split into two words: 12345h is stored as 2345h low and 0001h high.
  dta.sizeLow = static_cast<uint16_t>(match.size);
  dta.sizeHigh = static_cast<uint16_t>(match.size >> 16);
  // Clearing the whole field first and copying at most one byte less than its size keeps the name
  // zero-terminated, a long name being cut.
  std::memset(dta.name, 0, sizeof dta.name);
  std::memcpy(dta.name, match.name.data(), std::min(match.name.size(), sizeof dta.name - 1));
}

// FindFirst and FindNext share the nextMatch cursor; at the end of the list it stays put, so
// further calls keep answering kNoMoreFiles.
host::Reply NextMatch() {
  if (instance->nextMatch >= instance->matches.size()) return Error(kNoMoreFiles);
  Fill(instance->matches[instance->nextMatch++]);
  return Ok(0);
}

// The clock moves only while the program gives its time away.
void Released() {
  // With releasesPerTick 3, the first two releases leave the clock alone and the third moves it by
  // ticksPerRelease. releasesPerTick must not be 0. The cast wraps the clock at 16 bits, FFFFh to
  // 0.
  if (++instance->releases % instance->releasesPerTick == 0)
    instance->clock = static_cast<uint16_t>(instance->clock + instance->ticksPerRelease);
}

}  // namespace

ScriptedHost& Scripted() {
  return *instance;
}
void ResetScripted() {
  *instance = ScriptedHost{};
}

void ScriptedHost::Fail(const std::string& service, uint16_t code, size_t count) {
  // Scripted sets the extended error again when it hands the answer out, so it follows the order
  // of the calls, not that of the queueing.
  for (size_t i = 0; i < count; ++i) script[service].push_back(Error(code));
}

std::vector<std::string> ScriptedHost::Calls(const std::string& service) const {
  std::vector<std::string> calls;
  for (const std::string& entry : log)
    if (entry == service || entry.rfind(service + " ", 0) == 0) calls.push_back(entry);
  return calls;
}

namespace sharedfile::host {

void DisplayChar(char c) {
  instance->log.push_back(Entry("DisplayChar", static_cast<int>(c)));
  instance->console += c;
}

uint8_t CurrentDrive() {
  instance->log.push_back("CurrentDrive");
  return instance->drive;
}

uint8_t SetDate(uint16_t year, uint8_t month, uint8_t day) {
  instance->log.push_back(Entry("SetDate", year, month, day));
  return instance->dateAnswer;
}

DiskTransferArea* GetDta() {
  instance->log.push_back("GetDta");
  // The same area for each caller: the next match found overwrites what it holds.
  return &instance->dta;
}

namespace {

// A handle of its own for the file name, at its start.
Reply NewHandle(const char* name) {
  // Numbers only go up, so a closed handle is not mistaken for a newer one. Handles on one name
  // share its bytes in files, but each has its own position.
  const Handle handle = instance->nextHandle++;
  instance->handles[handle] = {name, 0};
  return Ok(static_cast<uint32_t>(handle));
}

}  // namespace

Reply Create(const char* name, uint16_t attribute) {
  instance->log.push_back("Create " + Text(name) + " " + std::to_string(attribute));
  Reply reply;
  // A scripted answer comes before any effect: the file is neither made nor emptied, and a
  // scripted success enters no handle, so later calls on that handle need scripted answers too.
  if (Scripted("Create", reply)) return reply;
  instance->files[name].clear();
  return NewHandle(name);
}

Reply CreateNew(const char* name, uint16_t attribute) {
  instance->log.push_back("CreateNew " + Text(name) + " " + std::to_string(attribute));
  Reply reply;
  if (Scripted("CreateNew", reply)) return reply;
  if (instance->files.count(name) != 0) return Error(kFileExists);
  instance->files[name].clear();
  return NewHandle(name);
}

String OwnCodeWords(uint16_t error) {
  // Each row of the host's error list becomes a case here, so a code added to the list gets its
  // words without a change to this function; other codes get an empty String.
  switch (error) {
#define SCRIPTED_HOST_REASON(name, number, words) \
  case name:                                      \
    return words;
    SHAREDFILE_LINUX_HOST_ERRORS(SCRIPTED_HOST_REASON)
#undef SCRIPTED_HOST_REASON
    default:
      return String();
  }
}

Reply ExtendedCreate(const char* name, uint16_t attribute, uint8_t mode) {
  instance->log.push_back("ExtendedCreate " + Text(name) + " " + std::to_string(attribute) + " " +
                          std::to_string(mode));
  Reply reply;
  if (Scripted("ExtendedCreate", reply)) return reply;
  if (instance->files.count(name) != 0) return Error(kFileExists);
  instance->files[name].clear();
  return NewHandle(name);
}

Reply Open(const char* name, uint8_t mode) {
  instance->log.push_back("Open " + Text(name) + " " + std::to_string(mode));
  Reply reply;
  if (Scripted("Open", reply)) return reply;
  if (instance->files.count(name) == 0) return Error(kFileNotFound);
  return NewHandle(name);
}

// No owners here: the program's own file is any other.
Reply CreateOwn(const char* name) {
  // Logged as CreateNew, so a test scripts and looks for it under that name; OpenOwn goes through
  // Open likewise.
  return CreateNew(name, 0);
}

Reply OpenOwn(const char* name, uint8_t mode, uint32_t&) {
  return Open(name, mode);
}

Reply Close(Handle handle) {
  instance->log.push_back(Entry("Close", handle));
  // The handle is released whatever the close answers, as DOS and Linux release it.
  const bool open = instance->handles.erase(handle) != 0;
  Reply reply;
  if (Scripted("Close", reply)) return reply;
  return open ? Ok(0) : Error(kInvalidHandle);
}

Reply Commit(Handle handle) {
  instance->log.push_back(Entry("Commit", handle));
  Reply reply;
  if (Scripted("Commit", reply)) return reply;
  return Find(handle) == nullptr ? Error(kInvalidHandle) : Ok(0);
}

Reply Read(Handle handle, uint16_t count, void* buffer) {
  instance->log.push_back(Entry("Read", handle, count));
  Reply reply;
  // A scripted success gives just the count: buffer is left as it was.
  if (Scripted("Read", reply)) return reply;
  ScriptedHost::OpenFile* file = Find(handle);
  if (file == nullptr) return Error(kInvalidHandle);
  const std::vector<uint8_t>& bytes = instance->files[file->name];
  // Besides answering the end of the file, this keeps the subtraction below from wrapping when a
  // Seek went past the end. With 10 bytes, position 8 and count 5, n is 2.
  if (file->position >= bytes.size()) return Ok(0);
  const uint32_t n = std::min<uint32_t>(count, bytes.size() - file->position);
  std::memcpy(buffer, bytes.data() + file->position, n);
  file->position += n;
  return Ok(n);
}

Reply Write(Handle handle, uint16_t count, const void* buffer) {
  instance->log.push_back(Entry("Write", handle, count));
  Reply reply;
  if (Scripted("Write", reply)) return reply;
  // The standard handles have no entry in handles, so they must be dealt with before Find. A write
  // of no bytes to them changes nothing.
  if (handle == kStandardOutput || handle == kStandardError) {
    (handle == kStandardOutput ? instance->console : instance->errors)
        .append(static_cast<const char*>(buffer), count);
    return Ok(count);
  }
  ScriptedHost::OpenFile* file = Find(handle);
  if (file == nullptr) return Error(kInvalidHandle);
  std::vector<uint8_t>& bytes = instance->files[file->name];
  // As in DOS, writing no bytes sets the file's length to the current position, cutting or
  // extending it.
  if (count == 0) {
    bytes.resize(file->position);
    return Ok(0);
  }
  // A write past the end fills the gap with zeros: 10 bytes, position 12 and count 2 make 14
  // bytes, with 10 and 11 zero.
  if (bytes.size() < file->position + count) bytes.resize(file->position + count);
  std::memcpy(bytes.data() + file->position, buffer, count);
  file->position += count;
  return Ok(count);
}

Reply Seek(Handle handle, uint8_t method, int32_t offset) {
  instance->log.push_back(Entry("Seek", handle, method, offset));
  Reply reply;
  if (Scripted("Seek", reply)) return reply;
  ScriptedHost::OpenFile* file = Find(handle);
  if (file == nullptr) return Error(kInvalidHandle);
  // A method other than start or current counts from the end. Negative offsets work by unsigned
  // wrap-around: -2 from the end of 10 bytes gives 8.
  const uint32_t base = method == kSeekFromStart     ? 0
                        : method == kSeekFromCurrent ? file->position
                                                     : instance->files[file->name].size();
  file->position = base + static_cast<uint32_t>(offset);
  return Ok(file->position);
}

// Takes no scripted answer; the values are kept for the test to look at.
Reply SetSharingRetry(uint16_t retries, uint16_t pause) {
  instance->log.push_back(Entry("SetSharingRetry", retries, pause));
  instance->sharingRetries = retries;
  instance->sharingPause = pause;
  return Ok(0);
}

Reply FindFirst(const char* pattern, uint16_t attributes) {
  instance->log.push_back("FindFirst " + Text(pattern) + " " + std::to_string(attributes));
  Reply reply;
  if (Scripted("FindFirst", reply)) return reply;
  // A list of matches given by the test is served whatever the pattern and attributes. Without
  // one, pattern is looked up as an exact file name, wildcards included.
  if (!instance->matches.empty()) {
    instance->nextMatch = 0;
    return NextMatch();
  }
  if (instance->files.count(pattern) == 0) return Error(kNoMoreFiles);
  const std::string name = pattern;
  // Without a backslash npos + 1 is 0, so the whole name is taken. The size is not filled in from
  // files.
  Fill({name.substr(name.find_last_of('\\') + 1)});
  return Ok(0);
}

Reply FindNext() {
  instance->log.push_back("FindNext");
  Reply reply;
  if (Scripted("FindNext", reply)) return reply;
  return NextMatch();
}

uint16_t ExtendedError() {
  instance->log.push_back("ExtendedError");
  // Reading it does not clear it, and a successful call leaves it standing.
  return instance->extendedError;
}

Reply Delete(const char* name) {
  instance->log.push_back("Delete " + Text(name));
  Reply reply;
  if (Scripted("Delete", reply)) return reply;
  // A file open under any handle cannot be deleted, so a test sees whether the program closed it
  // first.
  for (const auto& [handle, file] : instance->handles)
    if (file.name == name) return Error(kAccessDenied);
  return instance->files.erase(name) ? Ok(0) : Error(kFileNotFound);
}

void Identify(Handle handle, FileIdentity& identity) {
  instance->log.push_back(Entry("Identify", handle));
  // Cleared first, so an unknown handle or a file without an entry in identities gives the default
  // identity.
  identity = FileIdentity();
  const ScriptedHost::OpenFile* file = Find(handle);
  if (file == nullptr) return;
  auto it = instance->identities.find(file->name);
  if (it != instance->identities.end()) identity.words[0] = it->second;
}

// The scripted clock moves only when the slice is given up: a sleep is counted, not logged.
void SleepTicks(uint16_t) {
  ++instance->sleeps;
}

// Counted, not logged, as a sleep.
bool SleepBriefly(uint16_t, uint16_t) {
  // When brief sleeps are switched off, the call is not counted and the clock stands still.
  if (!instance->sleepsBriefly) return false;
  if (++instance->briefSleeps % instance->briefSleepsPerTick == 0) ++instance->clock;
  return true;
}

// Facts of the host, not DOS calls: not logged.
bool WaitsBriefly(Handle) {
  return instance->waitsBriefly;
}

bool TellsHolds() {
  return instance->tellsHolds;
}

bool StillNamed(Handle handle, const char* name) {
  instance->log.push_back(Entry("StillNamed", handle) + " " + name);
  // The test's setting is the answer for any handle and name; HoldsFile looks at the handle only.
  return instance->stillNamed;
}

bool HoldsFile(Handle handle, const char* name) {
  instance->log.push_back(Entry("HoldsFile", handle) + " " + name);
  if (handle != kStandardOutput && handle != kStandardError) return false;
  return instance->outputIsFile[handle == kStandardError ? 1 : 0];
}

uint16_t LinkCount(Handle handle) {
  instance->log.push_back(Entry("LinkCount", handle));
  return instance->linkCount;
}

Reply GetFileTime(Handle handle, uint16_t& time, uint16_t& date) {
  instance->log.push_back(Entry("GetFileTime", handle));
  Reply reply;
  if (Scripted("GetFileTime", reply)) return reply;
  if (Find(handle) == nullptr) return Error(kInvalidHandle);
  // One fixed stamp for all open files: SetFileTime stores nothing, so what it was given shows
  // only in the log.
  time = 0x6000;
  date = 0x5A21;
  return Ok(0);
}

Reply SetFileTime(Handle handle, uint16_t time, uint16_t date) {
  instance->log.push_back(Entry("SetFileTime", handle, time, date));
  Reply reply;
  if (Scripted("SetFileTime", reply)) return reply;
  return Find(handle) == nullptr ? Error(kInvalidHandle) : Ok(0);
}

Reply LockRegion(Handle handle, uint32_t offset, uint32_t length) {
  instance->log.push_back(Entry("LockRegion", handle, offset, length));
  Reply reply;
  if (Scripted("LockRegion", reply)) return reply;
  // No lock is recorded, so overlapping locks both succeed; a test that wants a conflict scripts
  // the failure.
  return Find(handle) == nullptr ? Error(kInvalidHandle) : Ok(0);
}

Reply UnlockRegion(Handle handle, uint32_t offset, uint32_t length) {
  instance->log.push_back(Entry("UnlockRegion", handle, offset, length));
  Reply reply;
  if (Scripted("UnlockRegion", reply)) return reply;
  return Find(handle) == nullptr ? Error(kInvalidHandle) : Ok(0);
}

uint16_t ClockTicks() {
  // Reading does not move the clock, so a loop that waits on it must also release its slice or
  // sleep briefly.
  return instance->clock;
}

void DesqviewCall() {
  instance->log.push_back("DesqviewCall");
  // Both ways of giving up the slice share one count of releases.
  Released();
}

void ReleaseVmTimeSlice() {
  instance->log.push_back("ReleaseVmTimeSlice");
  Released();
}

void HoldBreak() {
  instance->log.push_back("HoldBreak");
}

bool StopRequested() {
  // With stopFrom 3 the first two checks answer false and the third and later ones true; with 0
  // the checks are not even counted.
  return instance->stopFrom != 0 && ++instance->stopChecks >= instance->stopFrom;
}

// The scripted console is no terminal: the operator's status line stays out of the output.
bool IsTerminal(Handle) {
  return false;
}

uint16_t ConsoleColumns(Handle) {
  return 0;
}

bool BreakEchoed(bool) {
  return false;
}

// Midnight, for ever: no run of the scripted host marks its progress file live.
uint16_t TimeOfDay() {
  return 0;
}

}  // namespace sharedfile::host
