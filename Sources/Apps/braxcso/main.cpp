// braxcso: loads the contour-correction plug-in the way the viewer platform does, replays scenes
// of contours and mouse events through it, and shows what it made of them.
#include <iostream>
#include <string>
#include <vector>

#include "CommandLine.h"
#include "Commands.h"
#include "Installation.h"
#include "scene/SceneReader.h"

namespace {

using CommandFunction = int (*)(const std::vector<std::string>&, std::ostream&, std::ostream&);

// One row of the command table. main compares name with the first argument and returns what run
// returns as the exit code; the two streams run takes are standard output and standard error.
struct Command {
  const char* name;
  CommandFunction run;
  const char* summary;
};

// New commands go here (and into the man page and the completion, docs/man/).
const Command kCommands[] = {
    {"replay", braxcso::runReplayCommand,
     "replay a scene (or the built-in example) through the plug-in"},
    {"example", braxcso::runExampleCommand, "print the built-in example scene"},
    {"view", braxcso::runViewCommand, "edit a scene's contours with the mouse in a browser"},
    {"dicom-phantom", braxcso::runDicomPhantomCommand,
     "write a small CT series and structure set to try the DICOM commands on"},
    {"version", braxcso::runVersionCommand, "print the program's version"},
};

// Width of the name column in the help. A name must not be longer than this: printUsage subtracts
// its length in unsigned arithmetic, so a longer one would wrap to a huge count and make
// std::string throw. "dicom-phantom" has 13 characters and gets 2 spaces.
constexpr std::size_t kNameColumn = 15;

void printUsage(std::ostream& out) {
  out << "usage: braxcso COMMAND [ARGS] (braxcso COMMAND --help for more)\n"
         "       braxcso --version\n\ncommands:\n";
  for (const Command& c : kCommands)
    out << "  " << c.name << std::string(kNameColumn - std::string(c.name).size(), ' ') << c.summary
        << "\n";
  out << "\nExit codes: 0 success, 1 failure (input, plug-in or output), 2 wrong command line.\n"
      << "Documents (scene format, scene schema, plug-in SDK): " << braxcso::documentsPlace()
      << "; also man braxcso.\n";
}

}  // namespace

int main(int argc, char** argv) {
  // Skips the program's name, which is absent when argc is 0.
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  if (args.empty()) {
    std::cerr << "braxcso: no command given (try braxcso --help)\n";
    return braxcso::kExitUsage;
  }
  // Help that was asked for goes to standard output and succeeds, unlike the missing command
  // above.
  if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
    printUsage(std::cout);
    return braxcso::kExitSuccess;
  }
  // Rewritten to the command's name so that the table lookup below handles both spellings.
  if (args[0] == "--version") args[0] = "version";
  std::vector<std::string> names;
  for (const Command& c : kCommands) {
    // Collected during the search, so the list is complete by the time no command has matched and
    // a suggestion is needed.
    names.push_back(c.name);
    if (args[0] == c.name) {
      const std::vector<std::string> rest(args.begin() + 1, args.end());
      return c.run(rest, std::cout, std::cerr);
    }
  }
  std::cerr << "braxcso: unknown command '" << braxcso::printable(args[0], 40)
            << "' (did you mean '" << braxcso::nearestWord(args[0], names) << "'?)\n";
  return braxcso::kExitUsage;
}
