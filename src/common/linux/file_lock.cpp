// Whole-file locks with fcntl: open file description locks where the kernel has
// them (they also keep threads of one process apart), classic record locks otherwise.
#include "common/file_lock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <span>
#include <thread>

#include "common/linux/posix_file.h"

namespace lanprobe {

namespace {

constexpr int kLockTries = 10;
constexpr std::chrono::milliseconds kLockPause{1000};

std::atomic<LockRetrySleep> g_sleep{nullptr};

void Pause() {
  LockRetrySleep sleep = g_sleep.load();
  if (sleep != nullptr) {
    sleep(kLockPause);
  } else {
    std::this_thread::sleep_for(kLockPause);
  }
}

// 0 = locked, EAGAIN = held by someone else, other = locks not to be had here.
int TryLock(int handle, short type) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = 0;  // to the end of the file, however long it grows
#ifdef F_OFD_SETLK
  if (fcntl(handle, F_OFD_SETLK, &lock) == 0) return 0;
  if (errno != EINVAL) return errno == EACCES ? EAGAIN : errno;
#endif
  if (fcntl(handle, F_SETLK, &lock) == 0) return 0;
  return errno == EACCES ? EAGAIN : errno;
}

void Unlock(int handle) {
  struct flock lock {};
  lock.l_type = F_UNLCK;
  lock.l_whence = SEEK_SET;
#ifdef F_OFD_SETLK
  if (fcntl(handle, F_OFD_SETLK, &lock) == 0) return;
#endif
  fcntl(handle, F_SETLK, &lock);
}

}  // namespace

LockRetrySleep SetLockRetrySleep(LockRetrySleep sleep) {
  return g_sleep.exchange(sleep);
}

LockedFile::LockedFile(const std::string& path, Mode mode) {
  // Opening never waits (a FIFO would wait for its other end), and only a regular file is used:
  // a FIFO, device or socket under a data file's name is no data file.
  int flags = O_CLOEXEC | O_NONBLOCK;
  short type = F_WRLCK;
  switch (mode) {
    case Mode::kRead:
      flags |= O_RDONLY;
      type = F_RDLCK;
      break;
    case Mode::kWrite:
      // Not truncated here: a reader holding the lock must not see the file cut.
      flags |= O_WRONLY | O_CREAT;
      break;
    case Mode::kReadWrite:
      flags |= O_RDWR;
      break;
  }
  handle_ = OpenRetrying(path, flags, S_IRUSR | S_IWUSR);
  if (handle_ < 0) return;
  struct stat info {};
  if (fstat(handle_, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(handle_);
    handle_ = -1;
    return;
  }
  for (int attempt = 1; attempt <= kLockTries; ++attempt) {
    const int result = TryLock(handle_, type);
    if (result != EAGAIN && result != EINTR) break;  // locked, or no locks to be had
    if (attempt < kLockTries) Pause();
  }
}

LockedFile::~LockedFile() {
  if (handle_ < 0) return;
  Unlock(handle_);
  close(handle_);
}

bool LockedFile::ReadAll(XmlTextBuffer& out) {
  struct stat info {};
  if (handle_ < 0 || fstat(handle_, &info) != 0) return false;
  // Room for one byte more than the file, so that the end is seen without growing.
  size_t wanted = static_cast<size_t>(info.st_size > 0 ? info.st_size : 0) + 1;
  off_t offset = 0;
  for (;;) {
    const std::span<char> room = out.Room(wanted);
    const ssize_t got = pread(handle_, room.data(), room.size(), offset);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) return true;
    out.Commit(static_cast<size_t>(got));
    offset += got;
    wanted = 4096;
  }
}

bool LockedFile::ReplaceAll(std::string_view data) {
  return handle_ >= 0 && ftruncate(handle_, 0) == 0 && WriteAllAt(handle_, data);
}

}  // namespace lanprobe
