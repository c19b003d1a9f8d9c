#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <exception>
#include <filesystem>
#include <fstream>
#include <thread>

#include "CommandLine.h"
#include "Commands.h"
#include "DicomStructureSet.h"
#include "Installation.h"
#include "dicom/SceneDicom.h"
#include "scene/ExampleScene.h"
#include "scene/SceneReader.h"
#include "view/ViewServer.h"

namespace braxcso {

namespace {

constexpr int kMaxPort = 65535;
// How often the signal watcher looks whether the server has ended by itself, and how often it
// repeats its stop request until the server has seen it.
constexpr auto kSignalPollInterval = std::chrono::milliseconds(100);

constexpr const char* kViewHelp =
    R"(usage: braxcso view [SCENE.json] [--port N] [--plugin PATH] [--processor TYPE]
       braxcso view [SERIES] [RTSTRUCT.dcm] [--series UID] [--structure-set FILE|UID]
                    [--label TEXT] [--port N] [--plugin PATH] [--processor TYPE]

Starts the interactive viewer: a web server on 127.0.0.1 that serves one page showing SCENE (or
the built-in example, or DICOM files) and hands the mouse events drawn on it to the plug-in, as
`braxcso replay` does. Open the printed address in a browser; stop the server with Ctrl+C.

  SCENE            scene file (format: scene-format.md); its events are not replayed
  SERIES           a folder of DICOM image slices (CT, MR, ...), in it or in its sub-folders,
                   or one slice file; a structure set in the folder opens with it when no
                   RTSTRUCT.dcm is given
  RTSTRUCT.dcm     an RT Structure Set: its contours, drawn on SERIES or, without one, on a
                   plane made to hold them. "Save structure set" in the page downloads it with
                   the edited contours as a new file (the files given are never changed).
                   The kind of each file is told from its content, in any order.
  --series UID     the Series Instance UID to show when the folder holds several
  --structure-set FILE|UID
                   the structure set of the folder to open when it holds several (its file
                   name or SOP Instance UID)
  --label TEXT     the Structure Set Label of a saved structure set (default: the one read)
  --port N         port to listen on (default 0: a free port)
  --plugin PATH    the plug-in to load (default: the installation's, as for replay)
  --processor TYPE the processor type to create (default: the plug-in's only one)
  --help           this text

The server answers to http://127.0.0.1:PORT/ and http://localhost:PORT/ only and takes request
bodies of at most 256 KiB. The documents (viewer.md, scene-format.md) are in
@DOCS@.
)";

// The first byte of `path` that is not white space ('\0' for none).
char firstByte(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  char c = '\0';
  while (in.get(c))
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return c;
  return '\0';
}

// The scene the words name: the built-in example, a scene file, or DICOM files (a series folder
// or slice, a structure set, or both), each told by its content: a folder is a series, a file
// that starts with '{' (or is named *.json) a scene, any other file DICOM.
Scene sceneFromWords(const std::vector<std::string>& words, const std::string& seriesUid,
                     DicomChoice choice) {
  const bool dicomOptions = !choice.structureSet.empty() || !choice.label.empty();
  if (words.empty()) {
    if (!seriesUid.empty()) throw UsageError("--series needs a series folder");
    if (dicomOptions) throw UsageError("--structure-set and --label go with DICOM files");
    return makeExampleScene();
  }
  SceneDicomReference dicom;
  dicom.seriesInstanceUid = seriesUid;
  for (const std::string& word : words) {
    const std::filesystem::path path(word);
    std::error_code ignored;
    const bool folder = std::filesystem::is_directory(path, ignored);
    if (!folder && std::filesystem::is_regular_file(path, ignored) &&
        (firstByte(path) == '{' || path.extension() == ".json")) {
      if (words.size() > 1)
        throw UsageError("a scene file (" + printable(word, 80) +
                         ") goes alone: it names its DICOM files itself");
      if (!seriesUid.empty()) throw UsageError("--series goes with a series folder, not a scene");
      if (dicomOptions)
        throw UsageError("--structure-set and --label go with DICOM files, not a scene");
      return loadSceneFile(word);
    }
    // Anything else is DICOM: a missing or damaged file is told by the DICOM reader.
    std::string& slot =
        !folder && dicom::isStructureSetFile(path) ? dicom.structureSet : dicom.series;
    if (!slot.empty())
      throw UsageError("'" + printable(slot, 80) + "' and '" + printable(word, 80) + "' are both " +
                       (&slot == &dicom.series ? "image series" : "structure sets") +
                       "; give one of each at most");
    slot = word;
  }
  if (!seriesUid.empty() && dicom.series.empty())
    throw UsageError("--series needs a series folder");
  if (!choice.structureSet.empty() && !dicom.structureSet.empty())
    throw UsageError("--structure-set chooses among the structure sets of a folder; " +
                     printable(dicom.structureSet, 80) + " is given already");
  choice.structureSetFromFolder = dicom.structureSet.empty();
  Scene scene;
  loadDicomScene(scene, dicom, {}, "braxcso view", choice);
  return scene;
}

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
    parsed = parseArguments(args,
                            {"port", "plugin", "processor", "series", "structure-set", "label"}, 2);
    if (parsed.options.count("port")) port = parsePort(parsed.options.at("port"));
  } catch (const UsageError& e) {
    err << "braxcso view: " << e.what() << " (see braxcso view --help)\n";
    return kExitUsage;
  }
  if (parsed.help) {
    out << withDocumentsPlace(kViewHelp);
    return kExitSuccess;
  }
  auto option = [&](const char* name) {
    const auto it = parsed.options.find(name);
    return it == parsed.options.end() ? std::string() : it->second;
  };

  const sigset_t stopSignals = blockStopSignals();
  try {
    DicomChoice choice;
    choice.structureSet = option("structure-set");
    choice.label = option("label");
    // The series' pixel data is decoded once the server listens, ahead of every request; the
    // headers, read and checked here, refuse a series that cannot be shown.
    choice.valuesLater = true;
    Scene scene = sceneFromWords(parsed.positional, option("series"), choice);
    if (scene.dicomLink)
      for (const std::string& warning : scene.dicomLink->warnings)
        err << "braxcso view: warning: " << warning << "\n";
    // The document holds the contours from here on; the scene stays for its series' values.
    ViewServer server(scene, std::move(scene.contours), option("plugin"), option("processor"));
    std::vector<SceneContour>().swap(scene.contours);
    const int boundPort = server.bind(port);
    server.runFirst([&scene, &err] {
      const std::string problem = readPendingValues(scene);
      if (!problem.empty()) err << "braxcso view: " << problem << std::endl;
    });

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
  } catch (const UsageError& e) {
    err << "braxcso view: " << e.what() << " (see braxcso view --help)\n";
    return kExitUsage;
  } catch (const std::exception& e) {
    err << "braxcso view: " << e.what() << "\n";
    return kExitFailure;
  }
}

}  // namespace braxcso
