// Standard error shared by messages and a live status line.
#include "console.h"

namespace lanprobe::cli {

Console& Console::Instance() {
  static Console console;
  return console;
}

void Console::EraseStatusLine() {
  // Carriage return plus the ANSI "erase to end of line" sequence wipes the drawn status text;
  // callers already hold lock_, and nothing is written when no status line is shown.
  if (statusShown_) std::fputs("\r\033[K", stderr);
}

void Console::Message(const std::string& line) {
  std::lock_guard guard(lock_);
  EraseStatusLine();
  std::fputs(line.c_str(), stderr);
  std::fputc('\n', stderr);
  // The status line is redrawn below the new message, so it stays the last line on the terminal.
  if (statusShown_) std::fputs(status_.c_str(), stderr);
  std::fflush(stderr);
}

void Console::SetStatusLine(const std::string& line) {
  std::lock_guard guard(lock_);
  EraseStatusLine();
  status_ = line;
  statusShown_ = true;
  std::fputs(status_.c_str(), stderr);
  std::fflush(stderr);
}

void Console::EndStatusLine() {
  std::lock_guard guard(lock_);
  if (!statusShown_) return;
  std::fputc('\n', stderr);
  std::fflush(stderr);
  // The text stays on screen, but once statusShown_ is false, later messages no longer erase it.
  statusShown_ = false;
  status_.clear();
}

}  // namespace lanprobe::cli
