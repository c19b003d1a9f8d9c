/*
 * Runs the dicom-phantom command: the arguments are parsed first, then either the help text is
 * printed or writePhantomFolder does the work and the text it returns goes to `out`. A wrong
 * command line ends the command before the writer is called. Failures of the writer become a
 * message on `err` and the failure exit code.
 */
#include <exception>

#include "CommandLine.h"
#include "Commands.h"
#include "PhantomFolder.h"
#include "scene/SceneReader.h"

namespace braxcso {

namespace {

constexpr const char* kDicomPhantomHelp = R"(usage: braxcso dicom-phantom FOLDER

Writes a small CT phantom (24 x 20 pixels, 6 axial slices, Hounsfield units) into FOLDER/ct/ and
an RT Structure Set drawn on it into FOLDER/rs.dcm: ROI "Body" (a closed ring on every slice),
"Marker" (one point) and "Line" (an open contour on slice 1). Files of those names are replaced;
FOLDER is made when missing. Something to try the DICOM commands on:

  braxcso dicom-phantom Examples/dicom
  braxcso view Examples/dicom/ct Examples/dicom/rs.dcm
  braxcso replay Examples/dicom/edits.json --rtstruct-out edited.dcm

Exit code 0 on success, 1 when the files cannot be written, 2 for a wrong command line.
)";

}  // namespace

int runDicomPhantomCommand(const std::vector<std::string>& args, std::ostream& out,
                           std::ostream& err) {
  ParsedArguments parsed;
  try {
    parsed = parseArguments(args, {}, 1);
    // The folder is demanded only when no help was asked for, so "dicom-phantom --help" alone is a
    // valid command line.
    if (!parsed.help && parsed.positional.empty()) throw UsageError("name the FOLDER to write");
  } catch (const UsageError& e) {
    err << "braxcso dicom-phantom: " << e.what() << " (see braxcso dicom-phantom --help)\n";
    return kExitUsage;
  }
  if (parsed.help) {
    out << kDicomPhantomHelp;
    return kExitSuccess;
  }
  try {
    out << dicom::test::writePhantomFolder(parsed.positional.front()) << "\n";
    return kExitSuccess;
  } catch (const std::exception& e) {
    // Catching std::exception also covers errors of the standard library, such as those of
    // std::filesystem.
    err << "braxcso dicom-phantom: " << e.what() << "\n";
    return kExitFailure;
  }
}

}  // namespace braxcso
