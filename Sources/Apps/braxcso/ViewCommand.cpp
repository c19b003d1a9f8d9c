#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <exception>
#include <thread>

#include "CommandLine.h"
#include "Commands.h"
#include "ExampleScene.h"
#include "SceneReader.h"
#include "ViewServer.h"

namespace braxcso {

namespace {

constexpr int kMaxPort = 65535;
// How often the signal watcher looks whether the server has ended by itself, and how often it
// repeats its stop request until the server has seen it.
constexpr auto kSignalPollInterval = std::chrono::milliseconds(100);

constexpr const char* kViewHelp =
    R"(usage: braxcso view [SCENE.json] [--port N] [--plugin PATH]

Starts the interactive viewer: a web server on 127.0.0.1 that serves one page showing SCENE (or
the built-in example) and hands the mouse events drawn on it to the plug-in, as `braxcso replay`
does. Open the printed address in a browser; stop the server with Ctrl+C.

  SCENE            scene file (see docs/scene-format.md); its events are not replayed
  --port N         port to listen on (default 0: a free port)
  --plugin PATH    the plug-in to load (default: beside the program, as for replay)
  --help           this text

The server answers to http://127.0.0.1:PORT/ and http://localhost:PORT/ only and takes request
bodies of at most 256 KiB (see docs/viewer.md).
)";

int parsePort(const std::string& text) {
  if (text.empty() || text.size() > 5 ||
      text.find_first_not_of("0123456789") != std::string::npos || std::stoi(text) > kMaxPort)
    throw UsageError("--port needs a number from 0 to 65535, not '" + printable(text, 20) + "'");
  return std::stoi(text);
}

// Blocks SIGINT and SIGTERM in this thread and in every thread started after it, so that they
// are taken only by the watcher's sigtimedwait.
sigset_t blockStopSignals() {
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  return stopSignals;
}

}  // namespace

int runViewCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  ParsedArguments parsed;
  int port = 0;
  try {
    parsed = parseArguments(args, {"port", "plugin"}, 1);
    if (parsed.options.count("port")) port = parsePort(parsed.options.at("port"));
  } catch (const UsageError& e) {
    err << "braxcso view: " << e.what() << " (see braxcso view --help)\n";
    return kExitUsage;
  }
  if (parsed.help) {
    out << kViewHelp;
    return kExitSuccess;
  }
  const auto plugin = parsed.options.find("plugin");

  const sigset_t stopSignals = blockStopSignals();
  try {
    const Scene scene =
        parsed.positional.empty() ? makeExampleScene() : readSceneFile(parsed.positional.front());
    ViewServer server(scene, plugin == parsed.options.end() ? "" : plugin->second);
    const int boundPort = server.bind(port);

    std::atomic<bool> served{false};
    std::thread watcher([&] {
      bool stopping = false;
      const timespec poll{0, std::chrono::nanoseconds(kSignalPollInterval).count()};
      while (!served.load()) {
        if (!stopping && sigtimedwait(&stopSignals, nullptr, &poll) > 0) stopping = true;
        // The server may not have started listening yet when the signal came: ask again until
        // it has ended.
        if (stopping) {
          server.stop();
          std::this_thread::sleep_for(kSignalPollInterval);
        }
      }
    });
    out << "listening on http://127.0.0.1:" << boundPort << "/" << std::endl;
    const bool ok = server.serve();
    served.store(true);
    watcher.join();
    if (!ok) {
      err << "braxcso view: the server stopped with an error\n";
      return kExitFailure;
    }
    out << "stopped" << std::endl;
    return kExitSuccess;
  } catch (const std::exception& e) {
    err << "braxcso view: " << e.what() << "\n";
    return kExitFailure;
  }
}

}  // namespace braxcso
