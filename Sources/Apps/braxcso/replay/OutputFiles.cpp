#include "replay/OutputFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "replay/OutputCleanup.h"
#include "scene/JsonCheck.h"

namespace braxcso {

namespace fs = std::filesystem;

namespace {

// Permissions of a new output file before the umask, as for any file a program creates.
constexpr mode_t kNewFileMode = 0666;
// Links followed in a row before a path is taken as a loop.
constexpr int kMaxLinksFollowed = 40;
// Names tried for the second name of an old file before giving up on a hard link.
constexpr int kAsideNameAttempts = 8;
// The standard streams an output may name, standard output first.
constexpr int kStandardStreams[] = {STDOUT_FILENO, STDERR_FILENO};

std::string reasonOf(int error) {
  return std::strerror(error);
}

OutputFiles::FileId idOf(const struct stat& info) {
  return {info.st_dev, info.st_ino};
}

bool idOfDescriptor(int fd, OutputFiles::FileId& id) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return false;
  id = idOf(info);
  return true;
}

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

// Gives the temporary file at `temporary` the mode of the file it replaces (`old`), and its owner
// and group where the process may: the owner first, since a change of owner clears the set-id
// bits. An owner or group the process may not give is left as it is.
bool keepAttributes(const std::string& temporary, const struct stat& old) {
  if (::chown(temporary.c_str(), old.st_uid, old.st_gid) != 0)
    static_cast<void>(::chown(temporary.c_str(), static_cast<uid_t>(-1), old.st_gid));
  return ::chmod(temporary.c_str(), old.st_mode & 07777) == 0;
}

// A second name for the file at `target`, in its folder, written to `aside`: a hard link, or where
// the file system refuses one, a copy with the same mode. False (errno set) when neither can be
// made.
bool keepAside(const std::string& target, const struct stat& old, std::string& aside) {
  const std::string pattern = folderOf(target) + ".braxcso-old.tmp-XXXXXX";
  for (int attempt = 0; attempt < kAsideNameAttempts; ++attempt) {
    const int fd = makeTemporary(pattern, aside);
    if (fd < 0) return false;
    ::close(fd);
    ::unlink(aside.c_str());
    if (::link(target.c_str(), aside.c_str()) == 0) return true;
    if (errno != EEXIST) break;
  }
  const int fd = makeTemporary(pattern, aside);
  if (fd < 0) return false;
  bool ok = copyInto(target, fd) && ::fchmod(fd, old.st_mode & 07777) == 0;
  int error = errno;
  if (::close(fd) != 0 && ok) {
    ok = false;
    error = errno;
  }
  if (!ok) {
    ::unlink(aside.c_str());
    errno = error;
  }
  return ok;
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

void OutputFiles::removeTemporary(Output& o) {
  if (o.fd >= 0) ::close(o.fd);
  o.fd = -1;
  if (!o.temporaryPath.empty()) ::unlink(o.temporaryPath.c_str());
  releaseForStop(o.temporarySlot);
  o.temporarySlot = -1;
}

void OutputFiles::discard() {
  for (Output& o : _outputs) removeTemporary(o);
  _outputs.clear();
}

void OutputFiles::forbid(const std::string& path, const std::string& why) {
  Forbidden f;
  f.key = sameFileKey(path);
  struct stat info {};
  f.hasId = path != "-" && ::stat(path.c_str(), &info) == 0;
  if (f.hasId) f.id = idOf(info);
  f.why = why;
  _forbidden.push_back(f);
}

bool OutputFiles::writesTo(int fd) const {
  for (int stream : _streams)
    if (stream == fd) return true;
  FileId id;
  if (!idOfDescriptor(fd, id)) return false;
  for (const FileId& place : _streamPlaces)
    if (place == id) return true;
  return false;
}

std::size_t OutputFiles::open(const std::string& path) {
  const std::string name = printable(path, 200);
  Output output;
  output.path = path;
  output.key = sameFileKey(path);
  struct stat info {};
  const bool exists = path != "-" && ::stat(path.c_str(), &info) == 0;
  const int statError = errno;
  if (exists) {
    output.hasId = true;
    output.id = idOf(info);
  }
  // Standard output by name, or any name of the file a standard stream is open on.
  if (path == "-") output.stream = STDOUT_FILENO;
  for (int fd : kStandardStreams) {
    FileId streamId;
    if (output.stream < 0 && exists && idOfDescriptor(fd, streamId) && streamId == output.id)
      output.stream = fd;
  }
  if (output.stream >= 0) {
    output.key = output.stream == STDOUT_FILENO ? "-" : "<standard error>";
    output.hasId = idOfDescriptor(output.stream, output.id);
  }
  const auto samePlace = [&](const std::string& key, bool hasId, const FileId& id) {
    return key == output.key || (hasId && output.hasId && id == output.id);
  };
  for (const Forbidden& f : _forbidden)
    if (samePlace(f.key, f.hasId, f.id)) throw OutputError(name + ": " + f.why);
  for (const Output& o : _outputs)
    if (samePlace(o.key, o.hasId, o.id)) throw OutputError(name + ": named for two outputs");

  output.target = path == "-" ? path : followLinks(path).string();
  if (output.stream >= 0) {
    output.direct = true;
    output.target = path;
  } else if (exists) {
    if (S_ISDIR(info.st_mode)) throw OutputError(name + ": is a folder");
    if (S_ISFIFO(info.st_mode) || S_ISCHR(info.st_mode)) {
      output.direct = true;
    } else if (!S_ISREG(info.st_mode)) {
      throw OutputError(name + ": is not a regular file, a FIFO or a character device");
    }
    output.direct = output.direct || isSpecialPlace(path) || isSpecialPlace(output.target);
    if (output.direct) output.target = path;  // the kernel follows /dev/stdout and the like
  } else if (statError == ELOOP) {
    // Replacing it would put a regular file where the loop's first link was.
    throw OutputError(name + ": is a loop of symbolic links");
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
  output.temporarySlot = enrolForStop(output.temporaryPath, OnStop::Remove);
  if (output.direct && output.hasId) _streamPlaces.push_back(output.id);
  if (output.stream >= 0) _streams.push_back(output.stream);
  _outputs.push_back(output);
  Output& added = _outputs.back();
  if (!added.direct) {
    // mkstemp makes the file private; give it the permissions an ordinary new file gets.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    if (::fchmod(added.fd, kNewFileMode & ~mask) != 0) {
      const int error = errno;
      removeTemporary(added);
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
  const SignalsHeld held;
  for (std::size_t i = movedCount; i-- > 0;) {
    Output& o = _outputs[i];
    if (o.direct) continue;
    if (!o.asidePath.empty()) {
      ::rename(o.asidePath.c_str(), o.target.c_str());
      o.asidePath.clear();
    } else if (o.placed) {
      ::unlink(o.target.c_str());  // there was no file before
    }
    o.placed = false;
    releaseForStop(o.undoSlot);
    o.undoSlot = -1;
  }
}

// Puts the closed temporary file of `o` at its target in one rename, keeping what a failure or a
// stop needs to undo it. Throws OutputError (errno's reason) with nothing of `o` changed.
void OutputFiles::placeFile(Output& o) {
  const std::string name = printable(o.path, 200);
  struct stat old {};
  if (::lstat(o.target.c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
    if (!keepAttributes(o.temporaryPath, old))
      throw OutputError(name + ": cannot keep the old file's permissions: " + reasonOf(errno));
    if (!keepAside(o.target, old, o.asidePath)) {
      const int error = errno;
      o.asidePath.clear();
      throw OutputError(name + ": cannot keep the old file: " + reasonOf(error));
    }
    o.undoSlot = enrolForStop(o.asidePath, OnStop::PutBack, o.target);
  }
  if (::rename(o.temporaryPath.c_str(), o.target.c_str()) != 0) {
    const int error = errno;
    if (!o.asidePath.empty()) ::unlink(o.asidePath.c_str());
    o.asidePath.clear();
    releaseForStop(o.undoSlot);
    o.undoSlot = -1;
    throw OutputError(name + ": cannot move into place: " + reasonOf(error));
  }
  o.placed = true;
  if (o.undoSlot < 0 && o.asidePath.empty()) o.undoSlot = enrolForStop(o.target, OnStop::Remove);
  releaseForStop(o.temporarySlot);
  o.temporarySlot = -1;
  o.temporaryPath.clear();
}

void OutputFiles::commit() {
  std::size_t moved = 0;
  auto fail = [&](const OutputError& e) {
    putBack(moved);
    throw e;
  };
  {
    // No stop between the moves: each is undone as a whole or not at all.
    const SignalsHeld held;
    // Every folder must take a file before anything moves.
    for (const Output& o : _outputs) {
      const std::string folder = folderOf(o.target);
      if (!o.direct && ::access(folder.empty() ? "." : folder.c_str(), W_OK | X_OK) != 0)
        throw OutputError(printable(o.path, 200) + ": cannot move into place: " + reasonOf(errno));
    }
    for (; moved < _outputs.size(); ++moved) {
      Output& o = _outputs[moved];
      if (o.direct) continue;
      try {
        placeFile(o);
      } catch (const OutputError& e) {
        fail(e);
      }
    }
  }
  // Stop signals are let through here: a FIFO may wait for its reader as long as it likes.
  for (Output& o : _outputs) {
    if (!o.direct) continue;
    const int fd = o.stream >= 0
                       ? o.stream
                       : ::open(o.target.c_str(), O_WRONLY | O_TRUNC | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
      fail(OutputError(printable(o.path, 200) + ": cannot open for writing: " + reasonOf(errno)));
    const bool ok = copyInto(o.temporaryPath, fd);
    const int error = errno;
    if (fd != o.stream) ::close(fd);
    if (!ok) fail(OutputError(printable(o.path, 200) + ": cannot write: " + reasonOf(error)));
  }
  const SignalsHeld held;
  for (Output& o : _outputs) {
    if (!o.asidePath.empty()) ::unlink(o.asidePath.c_str());
    releaseForStop(o.undoSlot);
    if (o.direct) removeTemporary(o);
  }
  _outputs.clear();
}

}  // namespace braxcso
