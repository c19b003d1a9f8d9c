// What the program knows of its own installation: its version and where its documents are.
#pragma once

#include <string>

namespace braxcso {

// The project's version (CMake's project version).
const char* programVersion();

// The folder of the installed documents (scene-format.md, scene.schema.json, the man page's
// companions), found relative to the program; when the program runs from a build tree, where
// there is no such folder, "docs/ of the source tree".
std::string documentsPlace();

// `text` with every "@DOCS@" replaced by documentsPlace().
std::string withDocumentsPlace(const std::string& text);

}  // namespace braxcso
