// Factory run mode without hand-editing: inspects and writes diagconfig.xml.
#include "factory_config.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/xml_object.h"
#include "interrupt_handler.h"

namespace lanprobe::cli {
namespace {

// Marks a file as lanprobe's own; the component ignores the root's attributes.
constexpr const char* kWriterAttribute = "writtenBy";
constexpr const char* kWriterValue = "lanprobe --factory";

std::string AbsolutePath(const std::string& path) {
  std::error_code error;
  auto absolute = std::filesystem::absolute(path, error);
  return error ? path : absolute.lexically_normal().string();
}

bool ProcessExists(pid_t pid) {
  return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM);
}

}  // namespace

ConfigInfo InspectConfig(const std::string& path) {
  ConfigInfo info;
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    std::error_code error;
    if (!std::filesystem::exists(path, error) && !error) return info;
    info.kind = ConfigKind::kUnreadable;
    info.problem = std::strerror(errno);
    return info;
  }
  std::ostringstream text;
  text << file.rdbuf();
  try {
    const XmlObject config(text.str());
    if (config.GetAttribute(kWriterAttribute) == kWriterValue) {
      info.kind = ConfigKind::kTemporary;
      info.owner = static_cast<pid_t>(std::atol(config.GetAttribute("pid").c_str()));
      info.ownerAlive = ProcessExists(info.owner);
      return info;
    }
    info.kind = config.FindChildren("factory").empty() ? ConfigKind::kOther : ConfigKind::kFactory;
  } catch (const std::exception& problem) {
    info.kind = ConfigKind::kUnreadable;
    info.problem = problem.what();
  }
  return info;
}

std::unique_ptr<TemporaryFactoryConfig> TemporaryFactoryConfig::Create(const std::string& path,
                                                                       std::string& error) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) {
    error = "cannot create " + AbsolutePath(path) + ": " + std::strerror(errno);
    return nullptr;
  }
  const std::string text = std::string("<diagconfig ") + kWriterAttribute + "=\"" + kWriterValue +
                           "\" pid=\"" + std::to_string(::getpid()) +
                           "\"><factory/></diagconfig>\n";
  struct stat status {};
  const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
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
  config->cleanupId_ = InterruptHandler::Instance().AddExitCleanup([self] { self->Remove(); });
  return config;
}

TemporaryFactoryConfig::TemporaryFactoryConfig(std::string path, std::string text, dev_t device,
                                               ino_t inode)
    : path_(std::move(path)), text_(std::move(text)), device_(device), inode_(inode) {}

TemporaryFactoryConfig::~TemporaryFactoryConfig() {
  Remove();
  InterruptHandler::Instance().RemoveExitCleanup(cleanupId_);
}

void TemporaryFactoryConfig::Remove() {
  if (removed_.exchange(true)) return;
  struct stat status {};
  // The operator may have replaced it meanwhile (a new file may even reuse the inode);
  // that file is not ours to delete.
  if (::stat(path_.c_str(), &status) != 0) return;
  if (status.st_dev != device_ || status.st_ino != inode_) return;
  std::ifstream file(path_, std::ios::binary);
  std::string text(text_.size() + 1, '\0');
  file.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<size_t>(file.gcount()));
  if (text == text_) ::unlink(path_.c_str());
}

RunModeSetup PrepareRunMode(bool factory) {
  RunModeSetup setup;
  const std::string where = AbsolutePath(kConfigFile);
  ConfigInfo info = InspectConfig(kConfigFile);
  if (info.kind == ConfigKind::kTemporary && !info.ownerAlive) {
    setup.notices.push_back("removed " + where +
                            ", left behind by an ended lanprobe --factory run");
    ::unlink(kConfigFile);
    info = ConfigInfo{};
  }
  if (!factory) {
    if (info.kind == ConfigKind::kTemporary) {
      setup.notices.push_back("note: " + where + " is the temporary factory configuration of " +
                              "lanprobe process " + std::to_string(info.owner) +
                              ", so this run is in factory mode too");
    }
    return setup;
  }
  switch (info.kind) {
    case ConfigKind::kFactory:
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
    case ConfigKind::kTemporary:
      setup.error = where + " belongs to the lanprobe --factory run of process " +
                    std::to_string(info.owner) +
                    ", which removes it when it ends; wait for it, or delete the file if that "
                    "process is no lanprobe";
      break;
  }
  return setup;
}

}  // namespace lanprobe::cli
