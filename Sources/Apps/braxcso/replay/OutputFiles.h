// Output files written all or nothing. Each output is written to a temporary file first; only when
// every one is complete are they put in place, and when one cannot be, those already in place are
// put back as they were.
//
// Where an output goes:
// - a new file, or an existing regular file: a temporary file beside it, renamed onto it (an
//   existing file is kept aside until every output is in place, then dropped);
// - a symbolic link: the file it leads to, as above (the link stays a link);
// - "-", a path under /dev/ or /proc/ (such as /dev/stdout), or an existing FIFO or character
//   device: written into directly, last, from a temporary file; never replaced or removed;
// - a folder, a block device or a socket: refused.
//
// Temporary files are removed when the set is destroyed without commit, and when the program is
// stopped by SIGINT or SIGTERM while they exist.
#pragma once

#include <string>
#include <vector>

#include "scene/Error.h"

namespace braxcso {

class OutputFiles {
 public:
  OutputFiles() = default;
  // Removes every temporary file not yet committed.
  ~OutputFiles();
  OutputFiles(const OutputFiles&) = delete;
  OutputFiles& operator=(const OutputFiles&) = delete;

  // Refuses an output that names the file at `path` (in any spelling), such as the input.
  void forbid(const std::string& path, const std::string& why);

  // Starts the output `path`: a new temporary file that append() writes to. Throws OutputError
  // (with nothing left behind) when the output is refused, is named twice, or cannot be created.
  // Returns the output's index.
  std::size_t open(const std::string& path);
  void append(std::size_t output, const std::string& text);
  // Flushes the output's temporary file to disk and closes it.
  void close(std::size_t output);
  // open, append and close in one.
  void stage(const std::string& path, const std::string& content);

  // Puts every closed output in place, in the order opened; throws OutputError when one cannot be,
  // after putting back what was there.
  void commit();

 private:
  struct Output {
    std::string path;     // as given, for messages
    std::string target;   // the file to replace (links followed), or the path written into
    std::string key;      // one spelling per file, for telling two names of one file
    bool direct = false;  // written into, not replaced
    std::string temporaryPath;
    int fd = -1;
    std::string asidePath;  // the target's previous content while commit runs
  };
  void discard();
  void putBack(std::size_t movedCount);

  std::vector<Output> _outputs;
  std::vector<std::pair<std::string, std::string>> _forbidden;  // key, why
};

// One spelling for every name of the same file ("r.json", "./r.json", "out/../r.json", a link to
// it): the canonical folder and the file name, links in the final name followed.
std::string sameFileKey(const std::string& path);

}  // namespace braxcso
