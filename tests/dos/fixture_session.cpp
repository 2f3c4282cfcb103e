/*
 * Lays out a temporary tree with one shared folder for drive D and one folder per case for drive
 * C, then writes a single batch that runs every case in one emulator session. Script, trace and
 * output files carry the case's index in their names, and the second loop uses the same names to
 * collect each result. The trace's closing entry decides whether a run counts as finished and
 * supplies its errorlevel.
 */
#include "fixture_session.h"

#include <cstdio>
#include <fstream>

#include "board.h"
#include "dosbox.h"

namespace fs = std::filesystem;

namespace {

// Four digits, so that the names sort in the order of the cases.
std::string Name(const char* stem, size_t index, const char* extension) {
  char digits[8];
  // Index 12 with stem S and .TXT gives S0012.TXT, which stays within DOS's 8.3 names.
  std::snprintf(digits, sizeof digits, "%04zu", index);
  return stem + std::string(digits) + extension;
}

}  // namespace

std::vector<FixtureRun> RunUnderFixture(const std::vector<FixtureCase>& cases, std::string& log) {
  TempTree tree;
  const fs::path d = tree.root() / "D";
  fs::create_directories(d);
  fs::copy_file(FIXTURE_COM, d / "FIXTURE.COM");
  fs::copy_file(UPGRADE_COM, d / "UPGRADE.COM");
  // Each case its own drive C; D is current while C is changed.
  std::ofstream batch(d / "RUN.BAT", std::ios::binary);
  batch << "@ECHO OFF\r\n";
  // The temporary stream closes at the end of the statement, so the file is complete before DOSBox
  // starts.
  std::ofstream(d / "FINISH.TXT", std::ios::binary) << "sharing\n";
  for (size_t i = 0; i < cases.size(); ++i) {
    const fs::path c = tree.root() / Name("C", i, "");
    WriteFile(HeaderIn(c), cases[i].board);
    std::ofstream(d / Name("S", i, ".TXT"), std::ios::binary) << cases[i].script;
    batch << "D:\r\n"
          << (i == 0 ? "" : "MOUNT -u C > NUL\r\n") << "MOUNT C \"" << c.string() << "\" > NUL\r\n"
          << "C:\r\n"
          << "D:\\FIXTURE.COM D:\\" << Name("S", i, ".TXT") << " D:\\" << Name("T", i, ".BIN")
          << " D:\\UPGRADE.COM > D:\\" << Name("O", i, ".TXT") << "\r\n";
    if (!cases[i].finish) continue;
    // The second run works on the same header in place, so the state the first run left is copied
    // to D beforehand.
    batch << "COPY C:\\BBS\\GLOBAL\\SYSTEM\\MESSAGES.HDR D:\\" << Name("H", i, ".BIN")
          << " > NUL\r\n"
          << "D:\\FIXTURE.COM D:\\FINISH.TXT D:\\" << Name("F", i, ".BIN")
          << " D:\\UPGRADE.COM > D:\\" << Name("P", i, ".TXT") << "\r\n";
  }
  // Flushes the batch to disk before DOSBox reads it.
  batch.close();
  const RunResult dosbox =
      RunDosBox(tree.root(), {"MOUNT D \"" + d.string() + "\"", "CALL D:\\RUN.BAT"});
  log = dosbox.out + dosbox.err;

  std::vector<FixtureRun> runs(cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    FixtureRun& run = runs[i];
    run.out = ReadText(d / Name("O", i, ".TXT"));
    run.trace = ReadTrace(ReadFile(d / Name("T", i, ".BIN")));
    run.screen = ReadText(d / Name("T", i, ".SCR"));
    const fs::path header = HeaderIn(tree.root() / Name("C", i, ""));
    // With a finishing run, the header on C already shows that run's result; the first run's is in
    // the copy.
    run.after = ReadFile(cases[i].finish ? d / Name("H", i, ".BIN") : header);
    if (cases[i].finish) {
      std::vector<trace::Entry> finish = ReadTrace(ReadFile(d / Name("F", i, ".BIN")));
      run.finish.out = ReadText(d / Name("P", i, ".TXT"));
      run.finish.after = ReadFile(header);
      run.finish.ran = !finish.empty() && finish.back().kind == trace::kEnd;
      if (run.finish.ran) run.finish.errorlevel = finish.back().result & 0xFF;
    }
    // Without a closing entry, ran stays false and errorlevel -1, while the output and partial
    // trace remain for the failure message.
    if (run.trace.empty() || run.trace.back().kind != trace::kEnd) continue;
    run.ran = true;
    run.errorlevel = run.trace.back().result & 0xFF;
    run.lost = run.trace.back().bx;
    run.trace.pop_back();
  }
  return runs;
}

std::vector<trace::Entry> ReadTrace(const std::vector<uint8_t>& bytes) {
  // The division drops an incomplete entry at the end, and the copy below is bounded by the whole
  // entries.
  std::vector<trace::Entry> entries(bytes.size() / sizeof(trace::Entry));
  std::copy(bytes.begin(),
            bytes.begin() + static_cast<std::ptrdiff_t>(entries.size() * sizeof(trace::Entry)),
            reinterpret_cast<uint8_t*>(entries.data()));
  return entries;
}

std::string Describe(const std::vector<trace::Entry>& trace) {
  std::string text;
  for (const trace::Entry& e : trace) {
    char line[96];
    std::snprintf(line, sizeof line,
                  "\n  INT %02Xh AX=%04X BX=%04X CX=%04X DX=%04X SI=%04X DI=%04X -> %04X", e.kind,
                  e.ax, e.bx, e.cx, e.dx, e.si, e.di, e.result);
    text += line;
    // Outside INT 21h the answer is printed as a number; for INT 21h it holds flags, and both can
    // apply, giving " failed (fixture)".
    if (e.kind != trace::kDos) {
      if (e.answer != 0) text += " answer " + std::to_string(e.answer);
      continue;
    }
    if (e.answer & trace::kFailed) text += " failed";
    if (e.answer & trace::kInjected) text += " (fixture)";
  }
  return text;
}
