// Output files on hostile places: FIFOs and links are written through, never replaced; standard
// output by any name is written to as it is; two names of one place, the input's name and link
// loops are refused; a replaced file keeps its permissions and never goes missing; a move that
// fails puts back what was there; a stop by signal leaves no temporary file, even while a FIFO
// waits for its reader.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "Commands.h"
#include "replay/OutputFiles.h"

namespace braxcso {
namespace {

namespace fs = std::filesystem;

std::string readAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

void writeAll(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

class OutputPlaces : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "braxcso-outputs-XXXXXX").string();
    folder = ::mkdtemp(pattern.data());
  }
  void TearDown() override { fs::remove_all(folder); }
  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
  fs::path folder;
};

TEST_F(OutputPlaces, AFifoIsWrittenIntoAndStaysAFifo) {
  const fs::path fifo = folder / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::string received;
  std::thread reader([&] { received = readAll(fifo); });
  {
    OutputFiles files;
    files.stage(fifo.string(), "through the pipe\n");
    files.commit();
  }
  reader.join();
  EXPECT_EQ(received, "through the pipe\n");
  EXPECT_TRUE(fs::is_fifo(fifo));
  EXPECT_EQ(entries(), std::vector<std::string>{"pipe"});
}

// A character device (a null device made here, so that a fault can harm no device the machine
// uses) is written into and stays a device.
TEST_F(OutputPlaces, ADeviceIsWrittenIntoAndStaysADevice) {
  const fs::path device = folder / "null";
  if (::mknod(device.c_str(), S_IFCHR | 0666, ::makedev(1, 3)) != 0)
    GTEST_SKIP() << "cannot make a device node here (not root?)";
  {
    OutputFiles files;
    files.stage(device.string(), "gone\n");
    files.commit();
  }
  EXPECT_TRUE(fs::is_character_file(device));
  EXPECT_EQ(entries(), std::vector<std::string>{"null"});
}

TEST_F(OutputPlaces, LinksAreFollowedNotReplaced) {
  struct Case {
    const char* what;
    bool targetExists;
  } cases[] = {{"a link to a file", true}, {"a link to a file not made yet", false}};
  for (const Case& c : cases) {
    const fs::path target = folder / "target.json";
    const fs::path link = folder / "link.json";
    fs::remove(target);
    fs::remove(link);
    if (c.targetExists) writeAll(target, "old\n");
    fs::create_symlink("target.json", link);
    OutputFiles files;
    files.stage(link.string(), "new\n");
    files.commit();
    EXPECT_TRUE(fs::is_symlink(link)) << c.what;
    EXPECT_EQ(readAll(target), "new\n") << c.what;
    EXPECT_EQ(entries(), (std::vector<std::string>{"link.json", "target.json"})) << c.what;
  }
}

TEST_F(OutputPlaces, NamesOfOneFileAreRefused) {
  fs::create_directory(folder / "sub");
  const fs::path previous = fs::current_path();
  fs::current_path(folder);
  fs::create_symlink("r.json", folder / "alias.json");
  struct Case {
    const char* what;
    std::string first, second;
  } cases[] = {
      {"relative and absolute", "r.json", (folder / "r.json").string()},
      {"with ./", "r.json", "./r.json"},
      {"through a folder and back", "r.json", "sub/../r.json"},
      {"through a link to a file not made yet", "alias.json", "r.json"},
  };
  for (const Case& c : cases) {
    for (const auto& [a, b] : {std::pair(c.first, c.second), std::pair(c.second, c.first)}) {
      OutputFiles files;
      files.stage(a, "{}\n");
      try {
        files.stage(b, "<svg/>");
        ADD_FAILURE() << c.what << ": " << a << " and " << b << " both accepted";
      } catch (const OutputError& e) {
        EXPECT_NE(std::string(e.what()).find("named for two outputs"), std::string::npos)
            << e.what();
      }
    }
  }
  OutputFiles files;
  files.forbid("sub/../r.json", "is the input scene");
  EXPECT_THROW(files.open(folder / "r.json"), OutputError);
  fs::current_path(previous);
  EXPECT_EQ(entries(), (std::vector<std::string>{"alias.json", "sub"}));
}

TEST_F(OutputPlaces, AMoveThatFailsPutsBackWhatWasThere) {
  writeAll(folder / "a.json", "old a\n");
  OutputFiles files;
  files.stage((folder / "a.json").string(), "new a\n");
  files.stage((folder / "b.json").string(), "new b\n");
  // Once both are written, something takes b's place that no file may replace.
  fs::create_directory(folder / "b.json");
  fs::create_directory(folder / "b.json" / "inside");
  struct stat before {};
  ::stat((folder / "a.json").c_str(), &before);
  EXPECT_THROW(files.commit(), OutputError);
  EXPECT_EQ(readAll(folder / "a.json"), "old a\n");
  struct stat after {};
  ::stat((folder / "a.json").c_str(), &after);
  EXPECT_EQ(after.st_ino, before.st_ino);  // the very file, not a copy
  EXPECT_TRUE(fs::is_directory(folder / "b.json" / "inside"));
}

TEST_F(OutputPlaces, AStopBySignalLeavesNoTemporaryFile) {
  for (int signal : {SIGINT, SIGTERM}) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      OutputFiles files;
      const std::size_t trace = files.open((folder / "t.json").string());
      files.append(trace, "[");
      ::raise(signal);
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
    EXPECT_TRUE(entries().empty()) << "signal " << signal;
  }
}

// Runs `child` in a child process whose standard output is `stdoutFile` opened with `flags`
// (O_APPEND or not) at its end, and returns its exit status.
int withStandardOutputOn(const fs::path& stdoutFile, int flags, const std::function<int()>& child) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int fd = ::open(stdoutFile.c_str(), O_WRONLY | O_CREAT | flags, 0644);
    if (fd < 0 || ::lseek(fd, 0, SEEK_END) < 0 || ::dup2(fd, STDOUT_FILENO) < 0) ::_exit(99);
    ::_exit(child());
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

// Standard output named as "-", as /dev/stdout, /proc/self/fd/1 or as the file it was sent to:
// one place, written to as it is (appended to a log opened for appending, after what a plain
// redirection already holds), never reopened; the summary goes to standard error; two of these
// names are refused with nothing written.
TEST_F(OutputPlaces, StandardOutputIsOnePlaceWrittenAsItIs) {
  const fs::path scene = folder / "scene.json";
  writeAll(scene, R"({"contours": [], "events": []})");
  const fs::path log = folder / "log.txt";
  struct Case {
    const char* what;
    std::vector<std::string> outputs;  // option, value pairs; "@LOG@" is the log's path
    bool refused;
  } cases[] = {
      {"-", {"--out", "-"}, false},
      {"/dev/stdout", {"--out", "/dev/stdout"}, false},
      {"/proc/self/fd/1", {"--svg", "/proc/self/fd/1"}, false},
      {"the file standard output went to", {"--trace", "@LOG@"}, false},
      {"- and /dev/stdout", {"--out", "-", "--svg", "/dev/stdout"}, true},
      {"/dev/stdout and the file", {"--out", "/dev/stdout", "--trace", "@LOG@"}, true},
  };
  for (const Case& c : cases) {
    for (int flags : {0, O_APPEND}) {
      SCOPED_TRACE(std::string(c.what) + (flags ? ", appending" : ", at the end"));
      writeAll(log, "earlier line\n");
      const auto inode = [&] {
        struct stat info {};
        ::stat(log.c_str(), &info);
        return info.st_ino;
      };
      const ino_t before = inode();
      const int status = withStandardOutputOn(log, flags, [&] {
        std::vector<std::string> args = {scene.string()};
        for (const std::string& a : c.outputs) args.push_back(a == "@LOG@" ? log.string() : a);
        std::ostringstream out, err;
        const int rc = runReplayCommand(args, out, err);
        writeAll(folder / "out.txt", out.str());
        writeAll(folder / "err.txt", err.str());
        return rc;
      });
      const std::string written = readAll(log);
      EXPECT_EQ(inode(), before);
      if (c.refused) {
        EXPECT_EQ(status, 1);
        EXPECT_NE(readAll(folder / "err.txt").find("named for two outputs"), std::string::npos)
            << readAll(folder / "err.txt");
        EXPECT_EQ(written, "earlier line\n");
        continue;
      }
      EXPECT_EQ(status, 0) << readAll(folder / "err.txt");
      ASSERT_EQ(written.rfind("earlier line\n", 0), 0u) << written;
      EXPECT_GT(written.size(), std::string("earlier line\n").size());
      EXPECT_EQ(written.find("edits:"), std::string::npos) << written;
      EXPECT_EQ(readAll(folder / "out.txt"), "");
      EXPECT_NE(readAll(folder / "err.txt").find("edits:"), std::string::npos);
    }
  }
}

mode_t modeOf(const fs::path& path) {
  struct stat info {};
  ::stat(path.c_str(), &info);
  return info.st_mode & 07777;
}

// A replaced file keeps its mode, its owner and its group (where the process may set them); a new
// file gets what the umask leaves.
TEST_F(OutputPlaces, AReplacedFileKeepsItsPermissions) {
  const fs::path file = folder / "r.json";
  for (mode_t mode : {0600, 0640, 0604, 0755, 0400}) {
    SCOPED_TRACE(mode);
    writeAll(file, "old\n");
    ASSERT_EQ(::chmod(file.c_str(), mode), 0);
    OutputFiles files;
    files.stage(file.string(), "new\n");
    files.commit();
    EXPECT_EQ(readAll(file), "new\n");
    EXPECT_EQ(modeOf(file), mode);
  }
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(file.c_str(), 4321, 8765), 0);
    OutputFiles files;
    files.stage(file.string(), "newer\n");
    files.commit();
    struct stat info {};
    ::stat(file.c_str(), &info);
    EXPECT_EQ(info.st_uid, 4321u);
    EXPECT_EQ(info.st_gid, 8765u);
  }
  fs::remove(file);
  const mode_t previous = ::umask(027);
  {
    OutputFiles files;
    files.stage(file.string(), "fresh\n");
    files.commit();
  }
  ::umask(previous);
  EXPECT_EQ(modeOf(file), 0640u);
  EXPECT_EQ(entries(), std::vector<std::string>{"r.json"});
}

// While a file is replaced again and again, its name always leads to a complete file: the old one
// or the new one, never nothing.
TEST_F(OutputPlaces, AReplacedFileNeverGoesMissing) {
  const fs::path file = folder / "r.json";
  const std::string a(4096, 'a'), b(4096, 'b');
  writeAll(file, a);
  std::atomic<bool> done{false};
  std::atomic<int> missing{0}, partial{0};
  std::thread watcher([&] {
    while (!done.load()) {
      const int fd = ::open(file.c_str(), O_RDONLY);
      if (fd < 0) {
        ++missing;
        continue;
      }
      char buffer[8192];
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      ::close(fd);
      if (n != 4096) ++partial;
    }
  });
  for (int i = 0; i < 300; ++i) {
    OutputFiles files;
    files.stage(file.string(), i % 2 ? a : b);
    files.commit();
  }
  done.store(true);
  watcher.join();
  EXPECT_EQ(missing.load(), 0);
  EXPECT_EQ(partial.load(), 0);
  EXPECT_EQ(entries(), std::vector<std::string>{"r.json"});
}

TEST_F(OutputPlaces, LinkLoopsAreRefused) {
  struct Case {
    const char* what;
    std::vector<std::pair<const char*, const char*>> links;  // name, leads to
  } cases[] = {
      {"a link to itself", {{"loop.json", "loop.json"}}},
      {"two links to each other", {{"loop.json", "other.json"}, {"other.json", "loop.json"}}},
      {"a chain into a loop", {{"loop.json", "a"}, {"a", "b"}, {"b", "a"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& [name, to] : c.links) fs::create_symlink(to, folder / name);
    OutputFiles files;
    try {
      files.stage((folder / "loop.json").string(), "{}\n");
      files.commit();
      ADD_FAILURE() << "accepted";
    } catch (const OutputError& e) {
      EXPECT_NE(std::string(e.what()).find("loop of symbolic links"), std::string::npos)
          << e.what();
    }
    for (const auto& [name, to] : c.links) {
      EXPECT_TRUE(fs::is_symlink(folder / name)) << name;
      fs::remove(folder / name);
    }
    EXPECT_TRUE(entries().empty());
  }
}

// A FIFO that nobody reads holds the commit in open(); a stop signal still ends the program at
// once, removing its temporary files and putting back the file the same commit had replaced.
TEST_F(OutputPlaces, AStopWhileAFifoWaitsForItsReaderCleansUp) {
  const fs::path fifo = folder / "pipe";
  const fs::path result = folder / "r.json";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (int signal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal);
    writeAll(result, "old\n");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::setenv("TMPDIR", folder.c_str(), 1);
      OutputFiles files;
      files.stage(result.string(), "new\n");
      files.stage(fifo.string(), "never read\n");
      files.commit();
      ::_exit(0);
    }
    // Wait until the commit has replaced the file (it then opens the FIFO), then stop it.
    for (int i = 0; i < 5000 && readAll(result) != "new\n"; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(::kill(child, signal), 0);
    int status = 0;
    pid_t ended = 0;
    for (int i = 0; i < 10000 && ended == 0; ++i) {
      ended = ::waitpid(child, &status, WNOHANG);
      if (ended == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (ended == 0) {
      ::kill(child, SIGKILL);
      ::waitpid(child, &status, 0);
      FAIL() << "the signal did not end the program";
    }
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
    EXPECT_EQ(readAll(result), "old\n");
    EXPECT_EQ(entries(), (std::vector<std::string>{"pipe", "r.json"}));
  }
}

TEST_F(OutputPlaces, TheReplayNeverWritesOverItsScene) {
  const fs::path scene = folder / "scene.json";
  const std::string text = R"({"contours": [], "events": []})";
  writeAll(scene, text);
  const fs::path previous = fs::current_path();
  fs::current_path(folder);
  for (const char* out : {"scene.json", "./scene.json"}) {
    for (const char* option : {"--out", "--svg", "--trace"}) {
      std::ostringstream stdOut, stdErr;
      EXPECT_EQ(runReplayCommand({"scene.json", option, out}, stdOut, stdErr), 1) << option;
      EXPECT_NE(stdErr.str().find("is the input scene"), std::string::npos) << stdErr.str();
    }
  }
  fs::current_path(previous);
  EXPECT_EQ(readAll(scene), text);
  EXPECT_EQ(entries(), std::vector<std::string>{"scene.json"});
}

}  // namespace
}  // namespace braxcso
