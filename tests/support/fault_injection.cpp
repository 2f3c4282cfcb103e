/*
 * Makes chosen system calls fail or fall short by swapping the entries of the host's call table.
 * Arm saves the table and puts a wrapper in each entry; a wrapper asks Next what to do, then calls
 * the saved entry, fails, or does both. Disarm puts the saved table back. All state is global and
 * unlocked, with one fault armed at a time. A fake clock can be set in the same table.
 */
#include "fault_injection.h"

#include <cerrno>
#include <tuple>
#include <type_traits>

#include "posix/calls.h"

using namespace sharedfile;

namespace fault {

namespace {

using host::posix::SystemCall;
using host::posix::SystemCalls;

// What the table held when the fault was armed: the wrappers call through it.
SystemCalls Underlying;
Fault Armed;
bool IsArmed = false;
uint64_t Counts[kEntries];
uint64_t Total = 0;
bool WasReached = false;
Entry Hit = Entry::kAny;

enum class Action { kPass, kFail, kShort };

// Counts the call and decides its fate. With call 3, after 2 and an error set, calls 1 and 2 pass,
// 3 to 5 fail and 6 passes again. For kAny the number is that of calls to all entries together.
Action Next(Entry entry) {
  ++Counts[static_cast<size_t>(entry)];
  ++Total;
  if (!IsArmed || (Armed.entry != Entry::kAny && Armed.entry != entry)) return Action::kPass;
  const uint64_t n = Armed.entry == Entry::kAny ? Total : Counts[static_cast<size_t>(entry)];
  if (n < Armed.call) return Action::kPass;
  if (n == Armed.call) {
    WasReached = true;
    Hit = entry;
    // Runs before the chosen call is carried out. Calls it makes through the table are counted
    // too, but the count has moved past Armed.call, so they do not trigger it again.
    if (Armed.meanwhile != nullptr) Armed.meanwhile();
    if (Armed.shortTransfer) return Action::kShort;
    return Armed.error != 0 ? Action::kFail : Action::kPass;
  }
  // n is greater than Armed.call here, so the subtraction cannot wrap.
  const bool stillFailing = Armed.after == kForever || n - Armed.call <= Armed.after;
  return stillFailing && Armed.error != 0 ? Action::kFail : Action::kPass;
}

template <class R>
R Failure() {
  if constexpr (std::is_pointer_v<R>) {
    return nullptr;
  } else {
    return static_cast<R>(-1);
  }
}

template <auto Member, Entry E, class R, class... A>
R Wrapped(A... args) {
  switch (Next(E)) {
    case Action::kFail:
      // A descriptor or directory stream is gone whatever close answers, as on Linux.
      if constexpr (E == Entry::kClose || E == Entry::kClosedir) (Underlying.*Member)(args...);
      // Set after the real close above, which may change errno itself.
      errno = Armed.error;
      return Failure<R>();
    case Action::kShort:
      // read, write, pread and pwrite: the count is the third argument.
      if constexpr (sizeof...(A) >= 3) {
        std::tuple<A...> call(args...);
        if constexpr (std::is_same_v<std::tuple_element_t<2, std::tuple<A...>>, size_t>) {
          size_t& count = std::get<2>(call);
          // A count of 9 becomes 4, and 1 becomes 0. Calls whose third argument is not a size_t go
          // through whole.
          count /= 2;
        }
        return std::apply(Underlying.*Member, call);
      }
      break;
    case Action::kPass:
      break;
  }
  return (Underlying.*Member)(args...);
}

// The argument serves only to deduce R and A, so that the wrapper has exactly the type of its
// entry.
template <auto Member, Entry E, class R, class... A>
constexpr auto WrapperOf(R (*SystemCalls::*)(A...)) -> R (*)(A...) {
  return &Wrapped<Member, E, R, A...>;
}

void WrapAll() {
#define FAULT_WRAP(name, Name, result, parameters, real) \
  SystemCall.name = WrapperOf<&SystemCalls::name, Entry::k##Name>(&SystemCalls::name);
  SHAREDFILE_SYSTEM_CALLS(FAULT_WRAP)
#undef FAULT_WRAP
  static_assert(sizeof(SystemCalls) == kEntries * sizeof(void*), "every entry is wrapped");
}

// The fast clock: it moves a microsecond each time it is read, and by the whole pause
// each time the host sleeps.
struct timespec FakeNow = {1000, 0};

void Advance(long seconds, long nanoseconds) {
  FakeNow.tv_sec += seconds;
  FakeNow.tv_nsec += nanoseconds;
  // The carry is taken before the remainder: 999,999,500 ns plus 1,000 gives one more second and
  // 500 ns.
  FakeNow.tv_sec += FakeNow.tv_nsec / 1'000'000'000;
  FakeNow.tv_nsec %= 1'000'000'000;
}

int FakeClock(clockid_t, struct timespec* now) {
  *now = FakeNow;
  // The caller gets the time before this step, so a loop that only polls the clock still sees it
  // move.
  Advance(0, 1000);
  return 0;
}

int FakeSleep(const struct timespec* duration, struct timespec* remaining) {
  Advance(duration->tv_sec, duration->tv_nsec);
  if (remaining != nullptr) *remaining = {};
  return 0;
}

}  // namespace

const char* Name(Entry entry) {
  static const char* const kNames[] = {
#define FAULT_NAME(name, Name, result, parameters, real) #name,
      SHAREDFILE_SYSTEM_CALLS(FAULT_NAME)
#undef FAULT_NAME
          "any",
  };
  static_assert(sizeof kNames / sizeof kNames[0] == kEntries + 1, "a name for every entry");
  return kNames[static_cast<size_t>(entry)];
}

void Arm(const Fault& fault) {
  // Without this, Underlying would be a copy of the wrappers, and each would call itself without
  // end.
  if (IsArmed) Disarm();
  Underlying = SystemCall;
  Armed = fault;
  IsArmed = true;
  for (uint64_t& count : Counts) count = 0;
  Total = 0;
  WasReached = false;
  Hit = Entry::kAny;
  WrapAll();
}

// Counts, Total and the hit are left as they were, so a test can read them after disarming.
void Disarm() {
  if (!IsArmed) return;
  SystemCall = Underlying;
  IsArmed = false;
}

uint64_t Calls(Entry entry) {
  // Counts has no slot for kAny, hence Total.
  return entry == Entry::kAny ? Total : Counts[static_cast<size_t>(entry)];
}

bool Reached() {
  return WasReached;
}

Entry HitEntry() {
  return Hit;
}

// Call this before Arm: the fakes are then wrapped, counted and kept by Disarm. Called while
// armed, it replaces two wrappers, and Disarm takes the fakes out again.
void UseFastClock() {
  SystemCall.clock_gettime = FakeClock;
  SystemCall.nanosleep = FakeSleep;
}

}  // namespace fault
