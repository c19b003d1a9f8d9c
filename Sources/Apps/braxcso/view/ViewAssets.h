// The viewer page's files, built into the program (web/ is turned into a table at build time), so
// that the program serves its page wherever it is installed.
#pragma once

#include <cstddef>
#include <string>

namespace braxcso {

struct ViewAsset {
  const char* path;  // as requested, e.g. "/app.js"; the page itself is "/"
  const char* contentType;
  const unsigned char* data;
  std::size_t size;
};

// The file served at `path`, or null.
const ViewAsset* findViewAsset(const std::string& path);

}  // namespace braxcso
