// A FUSE file system's flush of a description, asked for without a close of the process's.
//
// A close of any descriptor sends FUSE's flush, which GlusterFS's write-behind answers only
// once every write it holds back on the description is on the bricks (answering the error
// of one that failed there): one round trip, where a sync has every brick sync its disk
// too. But the flush carries the closing descriptor table as the lock owner, and the file
// system drops that owner's classic fcntl locks on the file, as a close on a local disk
// does: a close(dup(fd)) would take the process's own classic locks away. So the close is
// made by a thread of its own descriptor table (unshare), which holds no lock: each
// description is passed to it over a socket and closed there.
#include <pthread.h>
#include <sys/socket.h>
#include <sys/uio.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <mutex>

#include "calls.h"
#include "posix.h"

namespace sharedfile::host::posix {

namespace {

std::mutex FlusherGuard;
int Flusher = -1;  // this process's end of the socket to the flushing thread, under the guard

// A forked child has no flushing thread, only the parent's socket: it starts its own.
const int kFlusherForks = pthread_atfork([] { FlusherGuard.lock(); }, [] { FlusherGuard.unlock(); },
                                         [] {
                                           if (Flusher >= 0) SystemCall.close(Flusher);
                                           Flusher = -1;
                                           FlusherGuard.unlock();
                                         });

// A message over the socket: a number, and a descriptor passed with it where fd is one.
bool Send(int socket, int value, int fd = -1) {
  iovec data = {&value, sizeof value};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  msghdr message = {};
  message.msg_iov = &data;
  message.msg_iovlen = 1;
  if (fd >= 0) {
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(header), &fd, sizeof fd);
  }
  return Robust([&] { return SystemCall.sendmsg(socket, &message, MSG_NOSIGNAL); }) ==
         static_cast<ssize_t>(sizeof value);
}

// The next message's number, and the descriptor passed with it (-1 where none was): false
// at the socket's end.
bool Receive(int socket, int& value, int& fd) {
  iovec data = {&value, sizeof value};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
  msghdr message = {};
  message.msg_iov = &data;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  fd = -1;
  if (Robust([&] { return SystemCall.recvmsg(socket, &message, MSG_CMSG_CLOEXEC); }) !=
      static_cast<ssize_t>(sizeof value))
    return false;
  const cmsghdr* header = CMSG_FIRSTHDR(&message);
  if (header != nullptr && header->cmsg_type == SCM_RIGHTS)
    std::memcpy(&fd, CMSG_DATA(header), sizeof fd);
  return true;
}

// The flushing thread: a descriptor table of its own, then its copies of the process's
// descriptors closed, so that none keeps a description open past the process's close;
// then each description it is passed closed, the answer sent back.
void* Flush(void* end) {
  const int socket = static_cast<int>(reinterpret_cast<intptr_t>(end));
  const auto kept = static_cast<unsigned>(socket);
  const bool apart = SystemCall.unshare(CLONE_FILES) == 0 &&
                     (kept == 0 || SystemCall.close_range(0, kept - 1, 0) == 0) &&
                     SystemCall.close_range(kept + 1, UINT_MAX, 0) == 0;
  int value, fd;
  if (Send(socket, apart ? 0 : -1) && apart)
    while (Receive(socket, value, fd) && fd >= 0)
      if (!Send(socket, SystemCall.close(fd) == 0 ? 0 : errno)) break;
  SystemCall.close(socket);
  return nullptr;
}

// The flushing thread started, under the guard: false where it could not be.
bool StartFlusher() {
  int ends[2];
  if (SystemCall.socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) return false;
  pthread_t thread;
  if (pthread_create(&thread, nullptr, Flush, reinterpret_cast<void*>(intptr_t{ends[1]})) != 0) {
    SystemCall.close(ends[0]);
    SystemCall.close(ends[1]);
    return false;
  }
  pthread_detach(thread);
  int started = -1, none;
  const bool answered = Receive(ends[0], started, none);
  // The thread has its own copy of its end by now, or has ended.
  SystemCall.close(ends[1]);
  if (!answered || started != 0) {
    SystemCall.close(ends[0]);
    return false;
  }
  Flusher = ends[0];
  return true;
}

}  // namespace

int FlushApart(int fd) {
  const std::lock_guard<std::mutex> guard(FlusherGuard);
  if (Flusher < 0 && !StartFlusher()) return -1;
  int answer = -1, none;
  if (Send(Flusher, 0, fd) && Receive(Flusher, answer, none)) return answer;
  // The thread is gone: the next flush starts another.
  SystemCall.close(Flusher);
  Flusher = -1;
  return -1;
}

}  // namespace sharedfile::host::posix
