/*
 * Collects the output of running programs, polling many descriptors in turn or blocking on one;
 * either way a read that gives no bytes or fails counts as the end, and the descriptor is closed
 * there.
 */
#include "outputs.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>

void ReadToTheEnd(std::vector<Source>& open, std::chrono::steady_clock::time_point giveUp,
                  const std::function<void()>& between) {
  open.erase(std::remove_if(open.begin(), open.end(), [](const Source& s) { return s.fd < 0; }),
             open.end());
  while (!open.empty() && std::chrono::steady_clock::now() < giveUp) {
    std::vector<pollfd> fds;
    for (const Source& source : open) fds.push_back({source.fd, POLLIN, 0});
    // At most 10 ms, so that between and giveUp get their turn while the outputs are silent.
    poll(fds.data(), fds.size(), 10);
    // Backwards, so that erasing source i leaves the lower indexes of open still matching fds.
    for (std::size_t i = fds.size(); i-- > 0;) {
      if (fds[i].revents == 0) continue;
      char chunk[4096];
      const ssize_t got = read(fds[i].fd, chunk, sizeof chunk);
      if (got > 0) {
        open[i].text->append(chunk, static_cast<std::size_t>(got));
      } else {
        close(fds[i].fd);
        open.erase(open.begin() + static_cast<std::ptrdiff_t>(i));
      }
    }
    if (between) between();
  }
}

std::string ReadAll(int fd) {
  std::string text;
  char buffer[4096];
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;)
    text.append(buffer, static_cast<std::size_t>(n));
  close(fd);
  return text;
}
