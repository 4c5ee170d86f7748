// Terminal questions and raw key input, with the saved mode restorable from any thread.
#include "terminal.h"

#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <mutex>

namespace lanprobe::cli {
namespace {

// One saved mode at a time: prompts are strictly sequential.
std::mutex savedLock;
bool saved = false;
int savedFd = -1;
termios savedMode{};

}  // namespace

bool IsTerminal(int fd) {
  return ::isatty(fd) == 1;
}

int TerminalColumns(int fd) {
  winsize size{};
  if (::ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

RawKeyMode::RawKeyMode(int fd) {
  termios mode{};
  if (!IsTerminal(fd) || ::tcgetattr(fd, &mode) != 0) return;
  std::lock_guard guard(savedLock);
  savedMode = mode;
  savedFd = fd;
  saved = true;
  mode.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  mode.c_cc[VMIN] = 1;
  mode.c_cc[VTIME] = 0;
  active_ = ::tcsetattr(fd, TCSAFLUSH, &mode) == 0;
  if (!active_) saved = false;
}

RawKeyMode::~RawKeyMode() {
  if (active_) RestoreTerminal();
}

void RestoreTerminal() {
  std::lock_guard guard(savedLock);
  if (!saved) return;
  ::tcsetattr(savedFd, TCSAFLUSH, &savedMode);
  saved = false;
}

}  // namespace lanprobe::cli
