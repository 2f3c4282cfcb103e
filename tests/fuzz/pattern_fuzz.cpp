// Fuzz target: the Linux host's DOS wildcard matcher. It never crashes, a name taken as its
// own pattern finds itself in any letter case, "*.*" finds every name, and a pattern means
// the same in upper and lower case.
#include <stdlib.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "posix/posix.h"

using namespace sharedfile;

namespace {

using host::posix::FcbName;

void Require(bool holds, const char* what, std::string_view pattern, std::string_view name) {
  if (holds) return;
  std::fprintf(stderr, "%s: pattern \"%.*s\", name \"%.*s\"\n", what,
               static_cast<int>(pattern.size()), pattern.data(), static_cast<int>(name.size()),
               name.data());
  abort();
}

}  // namespace

// The input is a pattern, a zero byte, and a name.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t zero = input.find('\0');
  const std::string_view pattern = input.substr(0, zero);
  const std::string_view name = zero == std::string_view::npos ? "" : input.substr(zero + 1);

  FcbName compiled, upper;
  const bool valid = host::posix::PatternOf(pattern, compiled);
  const bool validUpper = host::posix::PatternOf(host::posix::UpperCase(pattern), upper);
  Require(valid == validUpper && (!valid || compiled == upper), "case changes the pattern", pattern,
          name);
  const FcbName fcb = host::posix::FcbOf(name);
  if (valid) host::posix::Matches(compiled, fcb);

  if (host::posix::IsDosName(name)) {
    const FcbName own = host::posix::FcbOf(host::posix::UpperCase(name));
    FcbName self;
    Require(host::posix::PatternOf(name, self), "a name is no pattern", name, name);
    Require(host::posix::Matches(self, own), "a name does not find itself", name, name);
    FcbName all;
    Require(host::posix::PatternOf("*.*", all) && host::posix::Matches(all, own),
            "*.* does not find a name", "*.*", name);
    // Without wildcards a pattern finds exactly the names of its own FCB form.
    if (valid && pattern.find_first_of("*?") == std::string_view::npos) {
      Require(host::posix::Matches(compiled, own) == (compiled == own), "a plain pattern", pattern,
              name);
    }
  }
  return 0;
}
