/*
 * Writes each output to a temporary file beside its target, flushes it, and later renames it onto
 * the real path. stage adds an entry to _staged only once its file is complete, commit takes
 * entries off the front as their renames succeed, and the destructor unlinks the temporary files
 * still listed. Stage every output before calling commit, so that a failed write leaves the
 * targets untouched.
 */
#include "OutputFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "SceneReader.h"

namespace braxcso {

namespace {

// Permissions of a new output file before the umask, as for any file a program creates.
constexpr mode_t kNewFileMode = 0666;

std::string reasonOf(int error) {
  return std::strerror(error);
}

// One spelling for every name of the same file ("r.json", "./r.json", "out/../r.json", a link), so
// that two outputs can never land in one file.
std::string sameFileKey(const std::string& path) {
  std::error_code error;
  // weakly_canonical resolves links in the part of the path that exists and normalizes the rest,
  // so an output not yet created still gets a key.
  const std::filesystem::path resolved = std::filesystem::weakly_canonical(path, error);
  if (!error) return resolved.string();
  return std::filesystem::absolute(path, error).lexically_normal().string();
}

}  // namespace

OutputFiles::~OutputFiles() {
  for (const Staged& s : _staged) ::unlink(s.temporaryPath.c_str());
}

void OutputFiles::stage(const std::string& path, const std::string& content) {
  const std::string name = printable(path, 200);
  const std::string key = sameFileKey(path);
  for (const Staged& s : _staged) {
    if (sameFileKey(s.path) == key) throw OutputError(name + ": named for two outputs");
  }
  const std::size_t slash = path.rfind('/');
  // "out/r.json" splits into "out/" and "r.json"; a bare "r.json" gets "." here, which only the
  // error message uses.
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  if (base.empty()) throw OutputError(name + ": names a folder, not a file");
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
    throw OutputError(name + ": is a folder");

  // Sharing the target's folder keeps the later rename within one directory. "out/r.json" gives
  // "out/.r.json.tmp-XXXXXX".
  std::string pattern =
      (slash == std::string::npos ? std::string() : folder) + "." + base + ".tmp-XXXXXX";
  // mkstemp replaces the X's in place, so it needs a writable, null-terminated buffer.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  const int fd = ::mkstemp(buffer.data());
  if (fd < 0)
    throw OutputError(name + ": cannot create a file in " + printable(folder, 200) + ": " +
                      reasonOf(errno));
  const std::string temporaryPath(buffer.data());
  auto failWith = [&](const std::string& what) {
    // Saved first, because close and unlink may overwrite errno.
    const int error = errno;
    ::close(fd);
    ::unlink(temporaryPath.c_str());
    throw OutputError(name + ": " + what + ": " + reasonOf(error));
  };
  // mkstemp makes the file private; give it the permissions an ordinary new file gets.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  // The umask can only be read by setting it, hence the two calls above. A mask of 022 gives 0644.
  if (::fchmod(fd, kNewFileMode & ~mask) != 0) failWith("cannot set permissions");
  std::size_t written = 0;
  while (written < content.size()) {
    // write may take fewer bytes than asked, so each pass resumes after those already written.
    const ssize_t n = ::write(fd, content.data() + written, content.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      failWith("cannot write");
    }
    written += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0) failWith("cannot flush to disk");
  // Not sent through failWith, which would close the descriptor a second time.
  if (::close(fd) != 0) {
    const int error = errno;
    ::unlink(temporaryPath.c_str());
    throw OutputError(name + ": cannot close: " + reasonOf(error));
  }
  _staged.push_back(Staged{path, temporaryPath});
}

void OutputFiles::commit() {
  while (!_staged.empty()) {
    const Staged s = _staged.front();
    if (::rename(s.temporaryPath.c_str(), s.path.c_str()) != 0) {
      const int error = errno;
      throw OutputError(printable(s.path, 200) + ": cannot move into place: " + reasonOf(error));
    }
    // Erased only after its rename, so when one fails, that entry and those after it stay listed
    // for the destructor.
    _staged.erase(_staged.begin());
  }
}

}  // namespace braxcso
