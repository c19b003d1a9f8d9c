// Output files on hostile places: FIFOs and links are written through, never replaced; two names
// of one file, or the input's name, are refused; a move that fails puts back what was there; a
// stop by signal leaves no temporary file.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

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
  EXPECT_THROW(files.commit(), OutputError);
  EXPECT_EQ(readAll(folder / "a.json"), "old a\n");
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
