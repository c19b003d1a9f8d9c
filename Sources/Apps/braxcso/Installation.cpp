/*
 * Answers questions about the installed program: its version, and the folder of its documents. The
 * folder is worked out from the program's own directory at each call, and withDocumentsPlace puts
 * the result into texts that carry the marker. The version command prints the version that the
 * build passes in as a macro.
 */
#include "Installation.h"

#include <filesystem>

#include "CommandLine.h"
#include "Commands.h"
#include "session/Plugin.h"

#ifndef BRAXCSO_VERSION
#error "BRAXCSO_VERSION: the project version, set by CMake"
#endif

namespace braxcso {

const char* programVersion() {
  return BRAXCSO_VERSION;
}

std::string documentsPlace() {
  const std::string programDir = executableDirectory();
  if (!programDir.empty()) {
    // The error_code overloads keep file system failures from throwing, so they lead to the
    // fallback text instead.
    std::error_code error;
    const std::filesystem::path installed = std::filesystem::weakly_canonical(
        std::filesystem::path(programDir) / BRAXCSO_DOC_DIR_FROM_BIN, error);
    if (!error && std::filesystem::is_directory(installed, error)) return installed.string();
  }
  return "docs/ of the source tree";
}

std::string withDocumentsPlace(const std::string& text) {
  const std::string marker = "@DOCS@";
  const std::string place = documentsPlace();
  std::string result = text;
  // The search goes on behind the inserted text, so a place that itself contained the marker could
  // not make the loop endless.
  for (std::size_t at = result.find(marker); at != std::string::npos;
       at = result.find(marker, at + place.size()))
    result.replace(at, marker.size(), place);
  return result;
}

int runVersionCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  try {
    if (parseArguments(args, {}, 0).help) {
      out << "usage: braxcso version (or braxcso --version)\n\nPrints the program's version.\n";
      return kExitSuccess;
    }
  } catch (const UsageError& e) {
    err << "braxcso version: " << e.what() << " (see braxcso version --help)\n";
    return kExitUsage;
  }
  out << "braxcso " << programVersion() << "\n";
  return kExitSuccess;
}

}  // namespace braxcso
