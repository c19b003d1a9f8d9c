/*
 * Implements the `replay` and `example` commands. A replay checks the command line, loads the
 * scene and the plug-in, runs the events in a Session, and hands each requested output to one
 * OutputFiles object. Outputs are opened or staged there while the session lives and are committed
 * together at the end, so an exception on the way skips the commit. The summary is kept as text
 * until after the commit and goes to a stream that no output used. `example` prints the built-in
 * scene as JSON.
 */
#include <unistd.h>

#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <utility>

#include "CommandLine.h"
#include "Commands.h"
#include "Installation.h"
#include "DicomStructureSet.h"
#include "dicom/SceneDicom.h"
#include "replay/OutputFiles.h"
#include "replay/Replay.h"
#include "replay/SvgPicture.h"
#include "scene/ExampleScene.h"
#include "scene/SceneReader.h"
#include "scene/SceneWriter.h"
#include "session/Plugin.h"
#include "session/Session.h"

namespace braxcso {

namespace {

// These two names apply only when no scene is named; with a scene, files are written only on
// request.
constexpr const char* kDefaultResultFile = "result.json";
constexpr const char* kDefaultPictureFile = "picture.svg";

// A raw string, so quotes and line breaks print as they stand. It goes through withDocumentsPlace
// before printing, which is why it holds the @DOCS@ mark. Keep it in step with the option names
// given to parseArguments below.
constexpr const char* kReplayHelp =
    R"(usage: braxcso replay [SCENE.json] [--out RESULT.json] [--svg PICTURE.svg]
                      [--trace TRACE.json] [--rtstruct-out RS.dcm [--overwrite] [--label TEXT]]
                      [--plugin PATH] [--processor TYPE]

Loads the plug-in libBRAXCSO.so (or the one --plugin names) through the host's loader, creates
its processor, builds the image, view and contours of SCENE, sets the processor's fields, and
hands the scene's mouse events to the processor one by one. Prints a summary and writes the files
asked for.

  SCENE            scene file (format below); "-" reads standard input. Without it
                   the built-in example is replayed and result.json and picture.svg are written
                   to the current folder unless --out or --svg name other files.
  --out FILE       the scene after the events, with every contour's path points and, for each
                   event, what the processor returned and notified
  --svg FILE       a picture of the view: contours before and after, the stroke as drawn
  --trace FILE     the contour list before the events, then what each event changed in it
                   (the stroke included), written as the replay goes
  --rtstruct-out FILE
                   for a scene made from an RT Structure Set (its "dicom" key): the structure
                   set with the contours the events edited, as a new file (new SOP Instance
                   UID, everything else as it was)
  --overwrite      let --rtstruct-out replace an existing file (never an input file)
  --label TEXT     the Structure Set Label of the --rtstruct-out file (default: the one read)
  --plugin PATH    the plug-in to load (default: libBRAXCSO.so of the installation, found
                   from the program's folder; never the current folder)
  --processor TYPE the processor type to create, for a plug-in that registers several (default:
                   the plug-in's only processor type)
  --help           this text

Exit code 0 on success, 1 when the scene, the plug-in or an output fails, 2 for a wrong command
line. On any failure no output file is written. FILE may be "-" or any name of the file standard
output is open on (such as /dev/stdout), which is written to as it is and takes the summary's
place (the summary then goes to standard error), a FIFO or a device, which are written into; two
outputs may not name one place. An existing file is replaced only when every output is complete,
in one step that keeps its permissions, and never the scene itself.

The largest scene follows from a memory budget: a quarter of the physical memory, or what
BRAXCSO_MEMORY_BUDGET says (bytes, or a number with K, M or G, e.g. 2G).

The scene format: scene-format.md and scene.schema.json in @DOCS@.
)";

// "runs/a.json" gives "a.json"; a path without a slash comes back whole, and one that ends in a
// slash gives empty text.
std::string baseName(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

// Returns the exit code. Messages about faults go to `err`, while help and, as a rule, the summary
// go to `out`.
int runReplayCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  ParsedArguments parsed;
  try {
    parsed = parseArguments(args,
                            {"out", "svg", "trace", "rtstruct-out", "plugin", "processor", "label"},
                            1,
                            {"overwrite"});
    // These options mean nothing without the output they modify, so they are refused instead of
    // ignored. The checks run before parsed.help is looked at.
    if (parsed.hasFlag("overwrite") && !parsed.options.count("rtstruct-out"))
      throw UsageError("--overwrite goes with --rtstruct-out");
    if (parsed.options.count("label") && !parsed.options.count("rtstruct-out"))
      throw UsageError("--label goes with --rtstruct-out");
    // labelProblem returns the reason as text, and empty text means the label can be used.
    if (parsed.options.count("label") && !dicom::labelProblem(parsed.options.at("label")).empty())
      throw UsageError("--label: " + dicom::labelProblem(parsed.options.at("label")));
  } catch (const UsageError& e) {
    err << "braxcso replay: " << e.what() << " (see braxcso replay --help)\n";
    return kExitUsage;
  }
  if (parsed.help) {
    out << withDocumentsPlace(kReplayHelp);
    return kExitSuccess;
  }
  // Returns a copy, so both branches have the type std::string. An absent option gives the
  // fallback.
  auto option = [&](const char* name, const char* fallback) {
    const auto it = parsed.options.find(name);
    return it != parsed.options.end() ? it->second : std::string(fallback);
  };
  // The empty path stands for "not wanted" from here on. With no arguments the result and picture
  // get their default names; with only a scene named, all four paths are empty and just the
  // summary is printed.
  const bool builtIn = parsed.positional.empty();
  const std::string resultPath = option("out", builtIn ? kDefaultResultFile : "");
  const std::string picturePath = option("svg", builtIn ? kDefaultPictureFile : "");
  const std::string tracePath = option("trace", "");
  const std::string structureSetPath = option("rtstruct-out", "");

  try {
    // front() is reached only when there is a positional argument; on an empty list it would be
    // undefined.
    const std::string scenePath = builtIn ? std::string() : parsed.positional.front();
    Scene scene = builtIn ? makeExampleScene() : loadSceneFile(scenePath);
    if (scene.dicomLink)
      for (const std::string& warning : scene.dicomLink->warnings)
        err << "braxcso replay: warning: " << warning << "\n";
    // Only the last part of the path goes into the title, through printable with a limit of 60, so
    // that a long or odd file name cannot upset the picture's heading.
    const std::string title = builtIn ? std::string("braxcso replay: built-in example")
                              : scenePath == "-"
                                  ? std::string("braxcso replay: standard input")
                                  : "braxcso replay: " + printable(baseName(scenePath), 60);
    std::shared_ptr<Plugin> plugin = Plugin::find(option("plugin", ""), option("processor", ""));
    std::string summary;
    // Declared outside the block below, so that what is staged there outlives the session and can
    // be committed after it.
    OutputFiles files;
    // The inputs are forbidden before any output is opened. Standard input has no path to protect.
    if (!builtIn && scenePath != "-") files.forbid(scenePath, "is the input scene");
    if (!structureSetPath.empty()) {
      if (!scene.dicomLink || !scene.dicomLink->structureSet)
        throw UsageError(
            "--rtstruct-out needs a scene made from a structure set "
            "(\"dicom\": {\"structureSet\": ...})");
      for (const std::filesystem::path& input : scene.dicomLink->inputFiles)
        files.forbid(input.string(), "is an input file");
      // With an error code the test does not throw: a path that cannot be examined counts as no
      // regular file and the run goes on. A FIFO or device is no regular file either, so it needs
      // no --overwrite.
      std::error_code ignored;
      if (!parsed.hasFlag("overwrite") &&
          std::filesystem::is_regular_file(structureSetPath, ignored))
        throw OutputError(printable(structureSetPath, 200) +
                          ": exists; add --overwrite to replace it");
    }
    std::string structureSetSummary;
    {
      // The session keeps the one copy of the scene, and its contours only until they are in
      // the list (each one's seeds go as soon as it is in): every output reads them from there.
      std::vector<SceneContour> contours = std::move(scene.contours);
      Session session(plugin, std::move(scene), std::move(contours));
      // Fetched from the session, because the local scene has been moved from. Sharing ownership
      // keeps the link alive until the structure set is saved.
      const std::shared_ptr<const DicomLink> dicomLink = session.scene().dicomLink;
      std::optional<std::size_t> trace;
      if (!tracePath.empty()) trace = files.open(tracePath);
      // The lambda dereferences `trace`, so it may run only when a trace was opened. That is why
      // replayScene gets a null writer otherwise and finish() is called only under `if (trace)`.
      TraceWriter traceWriter([&](const std::string& text) { files.append(*trace, text); });
      // Only the picture draws the contours as they were before the events, and holds them as
      // they are after them; the result reads them from the session one at a time.
      const ReplayRun run = replayScene(session, trace ? &traceWriter : nullptr,
                                        !picturePath.empty(), !picturePath.empty());
      if (trace) {
        // finish comes before close, since anything it still writes goes through files.append.
        traceWriter.finish();
        files.close(*trace);
      }
      // Built here because `run` ends with this block, but printed only after the commit.
      summary = summaryText(run);
      if (!resultPath.empty()) {
        const std::size_t result = files.open(resultPath);
        writeResult(session, run, [&](const std::string& text) { files.append(result, text); });
        files.close(result);
      }
      // The picture is made whole and staged in one step, whereas the trace and result are
      // appended piece by piece.
      if (!picturePath.empty()) files.stage(picturePath, drawPicture(session, run, title));
      if (!structureSetPath.empty()) {
        // Seeds by contour id, for saveStructureSet. Contours flagged as created are left out.
        std::map<int, std::vector<Vec3>> seeds;
        for (ContourSnapshot& c : session.snapshot())
          if (!c.created) seeds[c.id] = std::move(c.seedsWorld);
        const SavedStructureSet saved = saveStructureSet(*dicomLink, seeds, option("label", ""));
        files.stage(structureSetPath, saved.bytes);
        structureSetSummary = "structure set: " + std::to_string(saved.editedContours) +
                              (saved.editedContours == 1 ? " contour" : " contours") +
                              " edited, SOP Instance UID " + saved.sopInstanceUid + "\n";
      }
    }
    // Whatever the streams hold goes out before an output is written to the same descriptor.
    out.flush();
    // Comes after every output is complete: an exception from any step above jumps to the catch
    // and skips it.
    files.commit();
    // The summary goes to a stream that no output went to: standard output, else standard error,
    // else nowhere.
    std::ostream* report = &out;
    // The summary must not mix with an output. With `--out -` it moves to standard error; if an
    // output went there as well, nothing is printed and the run still succeeds.
    if (files.writesTo(STDOUT_FILENO)) report = files.writesTo(STDERR_FILENO) ? nullptr : &err;
    if (!report) return kExitSuccess;
    *report << summary << structureSetSummary;
    // The pairs hold references to the paths, which outlive this loop, so no string is copied.
    const std::pair<const char*, const std::string&> written[] = {
        {"the result", resultPath},
        {"the trace", tracePath},
        {"the picture", picturePath},
        {"the structure set", structureSetPath}};
    for (const auto& [what, path] : written) {
      // Only the literal "-" is reported as standard output; another name for it is printed as the
      // path that was given.
      if (path == "-")
        *report << "wrote " << what << " to standard output\n";
      else if (!path.empty())
        *report << "wrote " << printable(path, 200) << "\n";
    }
    return kExitSuccess;
  } catch (const std::exception& e) {
    // Faults in the scene, plug-in, replay or outputs end here with one message and the failure
    // code.
    err << "braxcso replay: " << e.what() << "\n";
    return kExitFailure;
  }
}

int runExampleCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  ParsedArguments parsed;
  try {
    parsed = parseArguments(args, {}, 0);
  } catch (const UsageError& e) {
    err << "braxcso example: " << e.what() << " (see braxcso example --help)\n";
    return kExitUsage;
  }
  if (parsed.help) {
    out << "usage: braxcso example\n\n"
           "Prints the built-in example scene (the one `braxcso replay` replays without a\n"
           "scene) as a starting point for a scene of your own.\n";
    return kExitSuccess;
  }
  // Goes through the same sceneToJson that the result document uses, so the text has the keys of a
  // scene file.
  out << dumpReadable(sceneToJson(makeExampleScene()));
  return kExitSuccess;
}

}  // namespace braxcso
