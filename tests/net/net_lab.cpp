// The private network of the network tests: namespaces, veth pairs and helper programs.
#include "net/net_lab.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

namespace lanprobe::testing {
namespace {

// Set only by EnterPrivateNetwork, and true only when every one of its steps, loopback included,
// succeeded; InPrivateNetwork reads it.
bool g_private = false;

// Names the namespace of the calling thread rather than the process, so after a setns on this
// thread it names where this thread now is; the caller owns the descriptor.
int OpenOwnNamespace() {
  return ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
}

// Answers only the first line, or an empty string when the file cannot be opened, which
// WaitForCarrier then takes as a carrier that is not "1".
std::string ReadLine(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

// Only the low byte is written: 77 and 333 both give "4d". The buffer holds two digits and the
// terminator.
std::string Hex2(int value) {
  char text[4];
  std::snprintf(text, sizeof text, "%02x", value & 0xFF);
  return text;
}

}  // namespace

bool EnterPrivateNetwork() {
  // CLONE_NEWNS is refused in a process that has more than one thread, so this must run before any
  // thread starts.
  if (::unshare(CLONE_NEWNET | CLONE_NEWNS) != 0) return false;
  // Mounts made from here on stay in this process's mount namespace.
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
  // A sysfs mounted from inside the new network namespace lists its interfaces.
  if (::mount("sysfs", "/sys", "sysfs", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) != 0) {
    return false;
  }
  // The ip child inherits the new namespace, so it brings up this namespace's loopback; if it
  // fails, the namespaces have already changed but g_private stays false.
  g_private = RunProgram({"ip", "link", "set", "lo", "up"}) == 0;
  return g_private;
}

bool InPrivateNetwork() {
  return g_private;
}

int RunProgram(const std::vector<std::string>& argv, int netnsFd, int timeoutMs) {
  if (argv.empty()) return -1;
  // Everything the child needs is prepared before the fork: between fork and exec it only
  // makes system calls, as a child of a process with threads must.
  std::vector<char*> args;
  // The pointers point into the caller's strings, which the forked child holds in its copy of
  // memory until exec.
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  const pid_t child = ::fork();
  if (child < 0) return -1;
  if (child == 0) {
    // 126 marks a failed namespace switch and 127 a failed exec; the caller sees both as exit
    // statuses, not as -1.
    if (netnsFd >= 0 && ::setns(netnsFd, CLONE_NEWNET) != 0) ::_exit(126);
    // Only stdout is silenced; stderr still reaches the test output.
    const int devnull = ::open("/dev/null", O_WRONLY);
    if (devnull >= 0) ::dup2(devnull, STDOUT_FILENO);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  // Polls every 5 ms, so the default 10000 ms allows about 2000 checks before SIGKILL.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  int status = 0;
  while (true) {
    const pid_t done = ::waitpid(child, &status, WNOHANG);
    if (done == child) break;
    if (done < 0) return -1;
    if (std::chrono::steady_clock::now() >= deadline) {
      ::kill(child, SIGKILL);
      ::waitpid(child, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // A child ended by a signal also answers -1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

PeerNamespace::PeerNamespace() {
  // A short-lived thread makes the namespace; the descriptor keeps it alive after the thread.
  std::thread maker([this] {
    // A new network namespace applies only to the thread that unshares, so the test's own threads
    // stay where they were; join makes the write to fd_ visible here.
    if (::unshare(CLONE_NEWNET) == 0) fd_ = OpenOwnNamespace();
  });
  maker.join();
  // A namespace whose loopback cannot be brought up is closed and left invalid.
  if (fd_ >= 0 && Run({"ip", "link", "set", "lo", "up"}) != 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

PeerNamespace::~PeerNamespace() {
  if (fd_ >= 0) ::close(fd_);
}

std::string PeerNamespace::path() const {
  // The /proc path resolves only while fd_ stays open in this process.
  return "/proc/" + std::to_string(::getpid()) + "/fd/" + std::to_string(fd_);
}

void PeerNamespace::Enter(const std::function<void()>& work) const {
  // Home is wherever the calling thread is now, so a thread already inside another namespace
  // returns there, not to the test's namespace.
  const int home = OpenOwnNamespace();
  if (home < 0 || ::setns(fd_, CLONE_NEWNET) != 0) {
    if (home >= 0) ::close(home);
    ADD_FAILURE() << "cannot enter the peer namespace";
    return;
  }
  work();
  if (::setns(home, CLONE_NEWNET) != 0) std::abort();  // a thread left in the peer would mislead
  ::close(home);
}

int PeerNamespace::Run(const std::vector<std::string>& argv, int timeoutMs) const {
  return RunProgram(argv, fd_, timeoutMs);
}

VethPair::VethPair(const PeerNamespace& peer, std::string local, std::string remote, int subnet)
    : peer_(peer), local_(std::move(local)), remote_(std::move(remote)), subnet_(subnet) {
  if (!peer_.valid()) return;
  const std::string net = std::to_string(subnet_);
  // Both ends get MACs from the subnet: 77 gives 02:00:00:00:4d:01 here and :02 in the peer.
  const std::string macBase = "02:00:00:00:" + Hex2(subnet_) + ":";
  // The && chain stops at the first failing step; the destructor still deletes local_, and
  // deleting one veth end removes the other.
  valid_ =
      RunProgram({"ip", "link", "add", local_, "address", macBase + "01", "type", "veth", "peer",
                  "name", remote_, "address", macBase + "02"}) == 0 &&
      RunProgram({"ip", "link", "set", remote_, "netns", peer_.path()}) == 0 &&
      RunProgram({"ip", "addr", "add", "10." + net + ".0.1/24", "dev", local_}) == 0 &&
      RunProgram({"ip", "-6", "addr", "add", "fd00:" + net + "::1/64", "dev", local_, "nodad"}) ==
          0 &&
      RunProgram({"ip", "link", "set", local_, "up"}) == 0 &&
      peer_.Run({"ip", "addr", "add", "10." + net + ".0.2/24", "dev", remote_}) == 0 &&
      peer_.Run({"ip", "-6", "addr", "add", "fd00:" + net + "::2/64", "dev", remote_, "nodad"}) ==
          0 &&
      peer_.Run({"ip", "link", "set", remote_, "up"}) == 0 && WaitForCarrier(true);
}

VethPair::~VethPair() {
  RunProgram({"ip", "link", "del", local_});
}

std::string VethPair::localMac() const {
  // Discovery's form: subnet 77 gives "02-00-00-00-4D-01".
  std::string mac = "02-00-00-00-" + Hex2(subnet_) + "-01";
  for (char& c : mac) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return mac;
}

void VethPair::SetRemoteUp(bool up) const {
  peer_.Run({"ip", "link", "set", remote_, up ? "up" : "down"});
}

bool VethPair::WaitForCarrier(bool up, int timeoutMs) const {
  const std::string path = "/sys/class/net/" + local_ + "/carrier";
  // Reads every 10 ms, so 5000 ms means up to 501 reads of the carrier file.
  for (int waited = 0; waited <= timeoutMs; waited += 10) {
    if ((ReadLine(path) == "1") == up) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

bool MakeAdapterSysroot(const std::string& directory, const std::string& interfaceName) {
  namespace fs = std::filesystem;
  const fs::path root(directory);
  const fs::path fixture =
      fs::path(LANPROBE_FIXTURES_DIR) / "several/sys/devices/pci0000:00/0000:00:19.0";
  const fs::path function = root / "sys/devices/pci0000:00/0000:00:19.0";
  const fs::path net = function / "net" / interfaceName;
  std::error_code error;
  fs::create_directories(net, error);
  fs::create_directories(root / "sys/class/net", error);
  fs::create_directories(root / "sys/bus/pci/devices", error);
  if (error) return false;
  // The PCI identity files are copied from the fixture, so discovery sees the fixture adapter.
  for (const char* file : {"vendor", "device", "subsystem_vendor", "subsystem_device", "class",
                           "revision", "config", "irq", "resource"}) {
    fs::copy_file(fixture / file, function / file, fs::copy_options::overwrite_existing, error);
    if (error) return false;
  }
  const fs::path live = fs::path("/sys/class/net") / interfaceName;
  for (const char* file : {"address", "carrier", "speed", "ifindex"}) {
    // These links are absolute into the live /sys, so discovery reads the real interface's current
    // values.
    fs::create_symlink(live / file, net / file, error);
    if (error) return false;
  }
  // Relative links resolve inside the sysroot: three levels up from net/<name> is the function
  // directory.
  fs::create_directory_symlink("../../../0000:00:19.0", net / "device", error);
  if (error) return false;
  // As in sysfs, the class entry points back to the interface under the device tree.
  fs::create_directory_symlink("../../devices/pci0000:00/0000:00:19.0/net/" + interfaceName,
                               root / "sys/class/net" / interfaceName, error);
  if (error) return false;
  fs::create_directory_symlink("../../../devices/pci0000:00/0000:00:19.0",
                               root / "sys/bus/pci/devices/0000:00:19.0", error);
  return !error;
}

}  // namespace lanprobe::testing
