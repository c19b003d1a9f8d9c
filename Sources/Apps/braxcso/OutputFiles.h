// Output files written all or nothing: each is written to a temporary file in its own folder, and
// only when every one is complete are they renamed into place.
#pragma once

#include <string>
#include <vector>

#include "Error.h"

namespace braxcso {

class OutputFiles {
 public:
  OutputFiles() = default;
  // Removes every temporary file not yet committed.
  ~OutputFiles();
  OutputFiles(const OutputFiles&) = delete;
  OutputFiles& operator=(const OutputFiles&) = delete;

  // Writes `content` to a new temporary file beside `path` and flushes it to disk. Throws
  // OutputError (having removed that temporary file) when it cannot, or when `path` was staged
  // already.
  void stage(const std::string& path, const std::string& content);
  // Renames every staged file onto its path, in the order staged.
  void commit();

 private:
  struct Staged {
    std::string path;
    std::string temporaryPath;
  };
  std::vector<Staged> _staged;
};

}  // namespace braxcso
