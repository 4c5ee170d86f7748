// Factory run mode without hand-editing: inspects and writes diagconfig.xml.
#include "factory_config.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

#include "bounded_read.h"
#include "common/xml_object.h"
#include "interrupt_handler.h"

namespace lanprobe::cli {
namespace {

// Marks a file as lanprobe's own; the component ignores the root's attributes.
constexpr const char* kWriterAttribute = "writtenBy";
// InspectConfig compares this value exactly; a file whose writtenBy has any other value is treated
// as the operator's.
constexpr const char* kWriterValue = "lanprobe --factory";
// An operator's diagconfig.xml is a few lines; more is not read.
constexpr size_t kMaxConfigBytes = 1024 * 1024;
// Holding the directory's turn takes microseconds; this long means a stopped process.
constexpr auto kTurnWait = std::chrono::seconds(5);

std::string AbsolutePath(const std::string& path) {
  std::error_code error;
  auto absolute = std::filesystem::absolute(path, error);
  // If the absolute path cannot be formed, messages fall back to the path as given.
  return error ? path : absolute.lexically_normal().string();
}

std::string ConfigText(const ProcessIdentity& self) {
  // The file embeds pid, start time, boot and pid namespace. A later run can therefore tell
  // whether its writer still runs, and no other process writes the same text.
  return std::string("<diagconfig ") + kWriterAttribute + "=\"" + kWriterValue + "\" pid=\"" +
         std::to_string(self.pid) + "\" started=\"" + self.started + "\" boot=\"" + self.boot +
         "\" pidNamespace=\"" + self.pidNamespace + "\"><factory/></diagconfig>\n";
}

// lanprobe processes look at and change the working directory's diagconfig.xml one at a
// time, so that one never removes the file another has just written in place of a stale
// one. An flock on the directory; where the file system has none, they go unguarded.
class DirectoryTurn {
 public:
  DirectoryTurn() {
    // The lock is taken on the working directory itself, since the config file may not exist yet.
    // If the directory cannot be opened, the turn is skipped and busy() stays false.
    fd_ = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ < 0) return;
    const auto deadline = std::chrono::steady_clock::now() + kTurnWait;
    // The lock is retried without blocking every 10 ms until kTurnWait runs out. Only then is the
    // turn reported busy, so a waiting run cannot hang on a stopped one.
    while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
      if (errno != EWOULDBLOCK && errno != EINTR) return;  // no locks here
      if (std::chrono::steady_clock::now() >= deadline) {
        busy_ = true;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  // Closing the only descriptor releases the flock; O_CLOEXEC keeps child processes from holding
  // it on.
  ~DirectoryTurn() {
    if (fd_ >= 0) ::close(fd_);
  }
  DirectoryTurn(const DirectoryTurn&) = delete;
  DirectoryTurn& operator=(const DirectoryTurn&) = delete;
  /// Another process held the turn for too long.
  bool busy() const { return busy_; }

 private:
  int fd_ = -1;
  bool busy_ = false;
};

// Removes `path` when it is still the file `info` was read from.
bool RemoveInspected(const std::string& path, const ConfigInfo& info) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return false;
  // The file is deleted only when it is still the same device and inode that was inspected, so a
  // file put there since the read survives.
  if (status.st_dev != info.device || status.st_ino != info.inode) return false;
  return ::unlink(path.c_str()) == 0;
}

std::string OwnerText(const ProcessIdentity& owner) {
  return "lanprobe process " + std::to_string(owner.pid);
}

}  // namespace

ConfigInfo InspectConfig(const std::string& path) {
  ConfigInfo info;
  RegularFile file;
  std::string error;
  // A missing file returns the default ConfigInfo, which has kind kMissing.
  switch (ReadRegularFile(path, kMaxConfigBytes, file, error)) {
    case ReadOutcome::kMissing:
      return info;
    case ReadOutcome::kRefused:
      info.kind = ConfigKind::kUnreadable;
      info.problem = error;
      return info;
    case ReadOutcome::kRead:
      break;
  }
  // The identity is recorded for both the temporary and the operator's file, because
  // RemoveInspected later compares it.
  info.device = file.device;
  info.inode = file.inode;
  try {
    const XmlObject config(file.text);
    // The writer mark is checked before <factory/>. A temporary file also contains <factory/>, but
    // it must be classed kTemporary so its owner can be checked.
    if (config.GetAttribute(kWriterAttribute) == kWriterValue) {
      info.kind = ConfigKind::kTemporary;
      // atol gives 0 for a missing or non-numeric pid.
      info.owner.pid = static_cast<pid_t>(std::atol(config.GetAttribute("pid").c_str()));
      info.owner.started = config.GetAttribute("started");
      info.owner.boot = config.GetAttribute("boot");
      info.owner.pidNamespace = config.GetAttribute("pidNamespace");
      info.ownerState = StateOf(info.owner);
      return info;
    }
    info.kind = config.FindChildren("factory").empty() ? ConfigKind::kOther : ConfigKind::kFactory;
  } catch (const std::exception& problem) {
    // XmlObject throws on text it cannot parse; that file counts as unreadable, not as another
    // mode.
    info.kind = ConfigKind::kUnreadable;
    info.problem = problem.what();
  }
  return info;
}

std::unique_ptr<TemporaryFactoryConfig> TemporaryFactoryConfig::Create(const std::string& path,
                                                                       std::string& error) {
  // O_EXCL makes creation fail if any file appeared at path meanwhile, so an existing file is
  // never overwritten.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) {
    error = "cannot create " + AbsolutePath(path) + ": " + std::strerror(errno);
    return nullptr;
  }
  const std::string text = ConfigText(OwnIdentity());
  struct stat status {};
  // A short write counts as failure, like an error, and the partial file is unlinked below.
  const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  // The device and inode from fstat on the open descriptor are what Remove later checks, so they
  // identify exactly the file written.
  const bool known = ::fstat(fd, &status) == 0;
  ::close(fd);
  if (!written || !known) {
    error = "cannot write " + AbsolutePath(path);
    ::unlink(path.c_str());
    return nullptr;
  }
  std::unique_ptr<TemporaryFactoryConfig> config(
      new TemporaryFactoryConfig(AbsolutePath(path), text, status.st_dev, status.st_ino));
  TemporaryFactoryConfig* self = config.get();
  InterruptHandler& handler = InterruptHandler::Instance();
  // Both handlers hold the raw pointer. The destructor unregisters them, and removed_ makes
  // whichever of them, or the destructor, runs first the only one that acts.
  config->cleanupId_ = handler.AddExitCleanup([self] { self->Remove(); });
  config->crashSlot_ = handler.AddCrashCleanup(&TemporaryFactoryConfig::RemoveOnCrash, self);
  return config;
}

TemporaryFactoryConfig::TemporaryFactoryConfig(std::string path, std::string text, dev_t device,
                                               ino_t inode)
    : path_(std::move(path)), text_(std::move(text)), device_(device), inode_(inode) {}

TemporaryFactoryConfig::~TemporaryFactoryConfig() {
  // The crash slot is released before the file goes and the exit cleanup after it. Remove's
  // exchange on removed_ keeps any overlap to a single attempt.
  InterruptHandler::Instance().RemoveCrashCleanup(crashSlot_);
  Remove();
  InterruptHandler::Instance().RemoveExitCleanup(cleanupId_);
}

void TemporaryFactoryConfig::RemoveOnCrash(void* self) {
  static_cast<TemporaryFactoryConfig*>(self)->Remove();
}

void TemporaryFactoryConfig::Remove() {
  // The first caller claims removal; any later caller, including a handler racing the destructor,
  // returns at once.
  if (removed_.exchange(true)) return;
  // Plain system calls only: this runs in a crash's signal handler too. The operator may
  // have replaced the file meanwhile (a new file may even reuse the inode); that file is
  // not ours to delete.
  struct stat status {};
  if (::stat(path_.c_str(), &status) != 0) return;
  if (status.st_dev != device_ || status.st_ino != inode_) return;
  // O_NONBLOCK and O_NOCTTY keep the open from hanging on a FIFO or claiming a terminal if
  // something else now sits at path_.
  const int fd = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return;
  char text[1024];
  size_t length = 0;
  // At most 1024 bytes are read, retrying on EINTR. A longer file then fails the length comparison
  // below, since the buffer never holds more than 1024 bytes.
  while (length < sizeof text) {
    const ssize_t got = ::read(fd, text + length, sizeof text - length);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    length += static_cast<size_t>(got);
  }
  ::close(fd);
  // The file is unlinked only if its bytes equal exactly what was written; a same-inode file with
  // edited content stays.
  if (length == text_.size() && std::memcmp(text, text_.data(), length) == 0) {
    ::unlink(path_.c_str());
  }
}

RunModeSetup PrepareRunMode(bool factory) {
  RunModeSetup setup;
  const std::string where = AbsolutePath(kConfigFile);
  // The turn is held for the rest of this function, across inspecting, removing the stale file and
  // creating a new one, so two runs never interleave these steps.
  const DirectoryTurn turn;
  if (turn.busy()) {
    setup.error = "another lanprobe keeps " + where + " busy; try again";
    return setup;
  }
  ConfigInfo info = InspectConfig(kConfigFile);
  // A temporary file is removed only when its writer is known to have ended. The file is inspected
  // again either way, so later decisions see what is there now.
  if (info.kind == ConfigKind::kTemporary && info.ownerState == OwnerState::kGone) {
    if (RemoveInspected(kConfigFile, info)) {
      setup.notices.push_back("warning: removed " + where +
                              ", left behind by an ended lanprobe --factory run (" +
                              OwnerText(info.owner) + ")");
    }
    info = InspectConfig(kConfigFile);
  }
  // Without --factory nothing is written. A temporary file still present puts this run in factory
  // mode too, which is only noted.
  if (!factory) {
    if (info.kind == ConfigKind::kTemporary) {
      setup.notices.push_back("note: " + where + " is the temporary factory configuration of " +
                              OwnerText(info.owner) + ", so this run is in factory mode too");
    }
    return setup;
  }
  switch (info.kind) {
    case ConfigKind::kFactory:
      // The operator's own factory file already selects the mode, so nothing is created.
      break;
    case ConfigKind::kMissing: {
      std::string error;
      setup.temporary = TemporaryFactoryConfig::Create(kConfigFile, error);
      if (!setup.temporary) setup.error = error;
      break;
    }
    case ConfigKind::kOther:
      setup.error = where +
                    " selects another run mode; add <factory/> inside its root element, "
                    "or run --factory in a directory without a diagconfig.xml (-C DIR)";
      break;
    case ConfigKind::kUnreadable:
      setup.error = where + " cannot be read (" + info.problem +
                    "); fix it, or run --factory in a directory without a diagconfig.xml (-C DIR)";
      break;
    // Reached only for a temporary file whose owner was not found gone. It is left alone and this
    // run refuses.
    case ConfigKind::kTemporary:
      setup.error = where + " belongs to the lanprobe --factory run of process " +
                    std::to_string(info.owner.pid) +
                    ", which removes it when it ends; wait for it, or delete the file if that "
                    "process is no lanprobe";
      break;
  }
  return setup;
}

}  // namespace lanprobe::cli
