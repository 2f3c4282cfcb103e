// The floor for one upgrade run: exactly the system calls a record needs and nothing else
// (lock, read, write, unlock: the read inside the lock needs no test for others' locks),
// on the same file.
// Usage: baseline_loop FILE
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const int fd = open(argv[1], O_RDWR | O_CLOEXEC);
  if (fd < 0) return perror(argv[1]), 1;
  const off_t length = lseek(fd, 0, SEEK_END);
  for (off_t record = 0; record + 116 <= length; record += 136) {
    const off_t word = record + 114;
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_start = word;
    lock.l_len = 2;
    if (fcntl(fd, F_OFD_SETLK, &lock) != 0) return 1;
    uint16_t value;
    if (pread(fd, &value, 2, word) != 2) return 1;
    ++value;
    if (pwrite(fd, &value, 2, word) != 2) return 1;
    lock.l_type = F_UNLCK;
    if (fcntl(fd, F_OFD_SETLK, &lock) != 0) return 1;
  }
  return close(fd);
}
