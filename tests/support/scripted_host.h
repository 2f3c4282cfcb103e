// A scripted host: an in-memory DOS for the routines above the seam, with a log of every
// service called, answers that a test queues for a chosen service, and a clock that moves
// only when the program gives its time slice away.
#ifndef TESTS_SCRIPTED_HOST_H
#define TESTS_SCRIPTED_HOST_H

#include <stdint.h>

#include <deque>
#include <map>
#include <string>
#include <vector>

#include "host.h"

struct ScriptedMatch {
  std::string name;
  uint8_t attribute = 0;
  uint32_t size = 0;
  uint16_t time = 0;
  uint16_t date = 0;
};

struct ScriptedHost {
  // Files by their full DOS name, exactly as the program passes it.
  std::map<std::string, std::vector<uint8_t>> files;
  // What a search finds; when empty, find first matches the file of that exact name.
  std::vector<ScriptedMatch> matches;
  size_t nextMatch = 0;

  struct OpenFile {
    std::string name;
    uint32_t position = 0;
  };
  std::map<sharedfile::host::Handle, OpenFile> handles;
  sharedfile::host::Handle nextHandle = 5;

  // Every service called, as "Service arg arg ...", in order.
  std::vector<std::string> log;
  // Answers queued per service name, or per call as the log gives it ("Read 5 2", which is
  // asked first); a queued answer is given instead of doing the work.
  std::map<std::string, std::deque<sharedfile::host::Reply>> script;
  // Queues count copies of a failure with code for service.
  void Fail(const std::string& service, uint16_t code, size_t count = 1);
  // What 59h tells after a queued failure with a code: the code itself unless given here
  // (5 -> 32 makes every 5 a sharing conflict).
  std::map<uint16_t, uint16_t> extendedFor;
  uint16_t extendedError = 0;  // what 59h answers now
  // What TellsHolds answers: false, as on DOS, where a 5 that 59h tells as 5 may still be a
  // sharing conflict and is waited on; true, as on Linux, where it is the caller's own.
  bool tellsHolds = false;
  // What StillNamed answers: false once another program has replaced or removed the file.
  bool stillNamed = true;
  // What Identify tells of a file, by name: 0 where none is given, as on DOS. A copy put in
  // its place gets another number.
  std::map<std::string, uint32_t> identities;
  // Whether standard output and standard error are the file HoldsFile is asked about.
  bool outputIsFile[2] = {false, false};
  uint16_t linkCount = 1;  // what LinkCount answers

  uint8_t drive = 2;
  uint8_t dateAnswer = 0xFF;  // DOS rejects the DESQview probe date
  uint16_t clock = 1000;
  uint16_t releasesPerTick = 1;  // how often the slice is given up for each tick of the clock
  uint16_t ticksPerRelease = 1;  // how far the clock then moves: a clock the program sees seldom
  uint32_t releases = 0;
  uint32_t sleeps = 0;  // SleepTicks calls
  // Whether the host sleeps briefly between two tries of a call, as Linux does (DOS does
  // not): then every briefSleepsPerTick-th brief sleep moves the clock a tick.
  bool sleepsBriefly = false;
  uint16_t briefSleepsPerTick = 8;
  uint32_t briefSleeps = 0;
  bool waitsBriefly = true;  // what WaitsBriefly answers for every handle
  // StopRequested answers true from its stopFrom-th call on (0: never); not logged, as a
  // flag it is read between every two records.
  uint32_t stopFrom = 0;
  uint32_t stopChecks = 0;
  std::string console;  // what went to standard output
  std::string errors;   // what went to standard error
  uint16_t sharingRetries = 0, sharingPause = 0;
  sharedfile::host::DiskTransferArea dta = {};

  // Log entries that start with service, in order.
  std::vector<std::string> Calls(const std::string& service) const;
  size_t Count(const std::string& service) const { return Calls(service).size(); }
};

// The one scripted host of the test process, fresh for each test that resets it.
ScriptedHost& Scripted();
void ResetScripted();

#endif
