#include "replay/OutputFiles.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "scene/JsonCheck.h"

namespace braxcso {

namespace fs = std::filesystem;

namespace {

// Permissions of a new output file before the umask, as for any file a program creates.
constexpr mode_t kNewFileMode = 0666;
// Links followed in a row before a path is taken as a loop.
constexpr int kMaxLinksFollowed = 40;
constexpr std::size_t kMaxTemporaryFiles = 64;

std::string reasonOf(int error) {
  return std::strerror(error);
}

// Temporary files that a SIGINT or SIGTERM removes: fixed slots, so that the handler touches
// nothing but these bytes and unlink.
struct TemporarySlot {
  std::atomic<bool> used{false};
  char path[PATH_MAX] = {};
};
TemporarySlot g_temporaries[kMaxTemporaryFiles];

extern "C" void removeTemporariesAndStop(int signal) {
  for (TemporarySlot& slot : g_temporaries)
    if (slot.used.load()) ::unlink(slot.path);
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

void installSignalHandlers() {
  static const bool installed = [] {
    struct sigaction action {};
    action.sa_handler = removeTemporariesAndStop;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGINT, SIGTERM}) {
      struct sigaction previous {};
      // A signal the caller chose to ignore stays ignored.
      if (::sigaction(signal, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) continue;
      ::sigaction(signal, &action, nullptr);
    }
    return true;
  }();
  static_cast<void>(installed);
}

void remember(const std::string& path) {
  installSignalHandlers();
  for (TemporarySlot& slot : g_temporaries) {
    if (slot.used.load() || path.size() >= sizeof slot.path) continue;
    std::memcpy(slot.path, path.c_str(), path.size() + 1);
    slot.used.store(true);
    return;
  }
}

void forget(const std::string& path) {
  for (TemporarySlot& slot : g_temporaries)
    if (slot.used.load() && path == slot.path) slot.used.store(false);
}

void removeTemporary(const std::string& path) {
  ::unlink(path.c_str());
  forget(path);
}

// SIGINT and SIGTERM wait while files are being moved, so that a stop never lands between the
// moves of one commit.
class SignalsHeld {
 public:
  SignalsHeld() {
    sigset_t held;
    sigemptyset(&held);
    sigaddset(&held, SIGINT);
    sigaddset(&held, SIGTERM);
    ::sigprocmask(SIG_BLOCK, &held, &_previous);
  }
  ~SignalsHeld() { ::sigprocmask(SIG_SETMASK, &_previous, nullptr); }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t _previous;
};

// `path` with the links in its final name followed; unchanged when it is not a link.
fs::path followLinks(fs::path path) {
  std::error_code error;
  for (int i = 0; i < kMaxLinksFollowed && fs::is_symlink(fs::symlink_status(path, error)); ++i) {
    const fs::path to = fs::read_symlink(path, error);
    if (error) break;
    path = to.is_absolute() ? to : path.parent_path() / to;
  }
  return path;
}

// Paths whose files stand for something else (standard output, a terminal): never replaced.
bool isSpecialPlace(const std::string& path) {
  return path.rfind("/dev/", 0) == 0 || path.rfind("/proc/", 0) == 0;
}

int makeTemporary(const std::string& pattern, std::string& path) {
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  const int fd = ::mkstemp(buffer.data());
  if (fd >= 0) path = buffer.data();
  return fd;
}

bool writeAll(int fd, const char* data, std::size_t size) {
  std::size_t written = 0;
  while (written < size) {
    const ssize_t n = ::write(fd, data + written, size - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    written += static_cast<std::size_t>(n);
  }
  return true;
}

// Copies the file at `from` into the open descriptor `to`.
bool copyInto(const std::string& from, int to) {
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  char buffer[1 << 16];
  bool ok = true;
  for (;;) {
    const ssize_t n = ::read(in, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    if (!writeAll(to, buffer, static_cast<std::size_t>(n))) {
      ok = false;
      break;
    }
  }
  const int error = errno;
  ::close(in);
  errno = error;
  return ok;
}

std::string folderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace

std::string sameFileKey(const std::string& path) {
  if (path == "-") return path;
  std::error_code error;
  fs::path absolute = fs::absolute(path, error);
  if (error) absolute = path;
  absolute = followLinks(absolute.lexically_normal());
  const fs::path folder = fs::weakly_canonical(absolute.parent_path(), error);
  return ((error ? absolute.parent_path().lexically_normal() : folder) / absolute.filename())
      .string();
}

OutputFiles::~OutputFiles() {
  discard();
}

void OutputFiles::discard() {
  for (Output& o : _outputs) {
    if (o.fd >= 0) ::close(o.fd);
    removeTemporary(o.temporaryPath);
  }
  _outputs.clear();
}

void OutputFiles::forbid(const std::string& path, const std::string& why) {
  _forbidden.emplace_back(sameFileKey(path), why);
}

std::size_t OutputFiles::open(const std::string& path) {
  const std::string name = printable(path, 200);
  Output output;
  output.path = path;
  output.key = sameFileKey(path);
  for (const auto& [key, why] : _forbidden)
    if (key == output.key) throw OutputError(name + ": " + why);
  for (const Output& o : _outputs)
    if (o.key == output.key) throw OutputError(name + ": named for two outputs");

  output.target = path == "-" ? path : followLinks(path).string();
  struct stat info {};
  if (path == "-") {
    output.direct = true;
  } else if (::stat(path.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) throw OutputError(name + ": is a folder");
    if (S_ISFIFO(info.st_mode) || S_ISCHR(info.st_mode)) {
      output.direct = true;
    } else if (!S_ISREG(info.st_mode)) {
      throw OutputError(name + ": is not a regular file, a FIFO or a character device");
    }
    output.direct = output.direct || isSpecialPlace(path) || isSpecialPlace(output.target);
    if (output.direct) output.target = path;  // the kernel follows /dev/stdout and the like
  }
  const std::string base = fs::path(output.target).filename().string();
  if (!output.direct && (base.empty() || base == "." || base == ".."))
    throw OutputError(name + ": names a folder, not a file");

  const std::string folder =
      output.direct ? fs::temp_directory_path().string() + "/" : folderOf(output.target);
  const std::string pattern =
      folder + "." + (output.direct ? std::string("braxcso-output") : base) + ".tmp-XXXXXX";
  output.fd = makeTemporary(pattern, output.temporaryPath);
  if (output.fd < 0) {
    throw OutputError(name + ": cannot create a file in " +
                      printable(folder.empty() ? "." : folder, 200) + ": " + reasonOf(errno));
  }
  remember(output.temporaryPath);
  _outputs.push_back(output);
  Output& added = _outputs.back();
  if (!added.direct) {
    // mkstemp makes the file private; give it the permissions an ordinary new file gets.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    if (::fchmod(added.fd, kNewFileMode & ~mask) != 0) {
      const int error = errno;
      ::close(added.fd);
      removeTemporary(added.temporaryPath);
      _outputs.pop_back();
      throw OutputError(name + ": cannot set permissions: " + reasonOf(error));
    }
  }
  return _outputs.size() - 1;
}

void OutputFiles::append(std::size_t index, const std::string& text) {
  Output& o = _outputs.at(index);
  if (!writeAll(o.fd, text.data(), text.size()))
    throw OutputError(printable(o.path, 200) + ": cannot write: " + reasonOf(errno));
}

void OutputFiles::close(std::size_t index) {
  Output& o = _outputs.at(index);
  const std::string name = printable(o.path, 200);
  if (!o.direct && ::fsync(o.fd) != 0)
    throw OutputError(name + ": cannot flush to disk: " + reasonOf(errno));
  const int fd = o.fd;
  o.fd = -1;
  if (::close(fd) != 0) throw OutputError(name + ": cannot close: " + reasonOf(errno));
}

void OutputFiles::stage(const std::string& path, const std::string& content) {
  const std::size_t index = open(path);
  append(index, content);
  close(index);
}

void OutputFiles::putBack(std::size_t movedCount) {
  for (std::size_t i = movedCount; i-- > 0;) {
    const Output& o = _outputs[i];
    if (o.direct) continue;
    if (!o.asidePath.empty())
      ::rename(o.asidePath.c_str(), o.target.c_str());
    else
      ::unlink(o.target.c_str());
  }
}

void OutputFiles::commit() {
  const SignalsHeld held;
  // Every folder must take a file before anything moves.
  for (const Output& o : _outputs) {
    const std::string folder = folderOf(o.target);
    if (!o.direct && ::access(folder.empty() ? "." : folder.c_str(), W_OK | X_OK) != 0)
      throw OutputError(printable(o.path, 200) + ": cannot move into place: " + reasonOf(errno));
  }
  std::size_t moved = 0;
  auto fail = [&](const Output& o, const char* what, int error) {
    putBack(moved);
    for (Output& other : _outputs)
      if (!other.asidePath.empty()) ::unlink(other.asidePath.c_str());
    throw OutputError(printable(o.path, 200) + ": " + what + ": " + reasonOf(error));
  };
  for (; moved < _outputs.size(); ++moved) {
    Output& o = _outputs[moved];
    if (o.direct) continue;
    struct stat info {};
    if (::lstat(o.target.c_str(), &info) == 0) {
      // Keep the old file under a second name until every output is in place.
      const int fd = makeTemporary(folderOf(o.target) + ".braxcso-old.tmp-XXXXXX", o.asidePath);
      if (fd < 0) fail(o, "cannot keep the old file", errno);
      ::close(fd);
      if (::rename(o.target.c_str(), o.asidePath.c_str()) != 0) {
        const int error = errno;
        ::unlink(o.asidePath.c_str());
        o.asidePath.clear();
        fail(o, "cannot keep the old file", error);
      }
    }
    if (::rename(o.temporaryPath.c_str(), o.target.c_str()) != 0) {
      const int error = errno;
      ++moved;  // its old file, if any, was moved aside and goes back too
      fail(o, "cannot move into place", error);
    }
    forget(o.temporaryPath);
  }
  for (Output& o : _outputs) {
    if (!o.direct) continue;
    const int fd = o.path == "-"
                       ? STDOUT_FILENO
                       : ::open(o.target.c_str(), O_WRONLY | O_TRUNC | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) fail(o, "cannot open for writing", errno);
    const bool ok = copyInto(o.temporaryPath, fd);
    const int error = errno;
    if (fd != STDOUT_FILENO) ::close(fd);
    if (!ok) fail(o, "cannot write", error);
  }
  for (Output& o : _outputs) {
    if (!o.asidePath.empty()) ::unlink(o.asidePath.c_str());
    if (o.direct) removeTemporary(o.temporaryPath);
  }
  _outputs.clear();
}

}  // namespace braxcso
