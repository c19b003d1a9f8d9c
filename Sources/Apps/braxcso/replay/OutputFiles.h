// Output files written all or nothing. Each output is written to a temporary file first; only when
// every one is complete are they put in place, and when one cannot be, those already in place are
// put back as they were.
//
// Where an output goes:
// - "-", or a path that names the file standard output (or standard error) is open on, compared
//   by device and inode (/dev/stdout, /proc/self/fd/1, the very file standard output was sent
//   to): written to that descriptor as it is, at its position and with its flags, never reopened;
// - a new file, or an existing regular file: a temporary file beside it, renamed over it in one
//   step, so that the name never goes missing. A replaced file's mode is kept, and its owner and
//   group where the process may set them; a new file gets the permissions the umask leaves. The
//   old file is kept under a second name (a hard link, or a copy where the file system has none)
//   until every output is in place, so that a failure or a stop can put it back;
// - a symbolic link: the file it leads to, as above (the link stays a link); a link loop is
//   refused;
// - a path under /dev/ or /proc/, or an existing FIFO or character device: written into directly,
//   last, from a temporary file; never replaced or removed. Stop signals are not held while it
//   waits for a reader;
// - a folder, a block device or a socket: refused.
// Two outputs on one place (two names of one file, "-" and /dev/stdout) are refused.
//
// Temporary files are removed when the set is destroyed without commit. A stop by SIGINT or
// SIGTERM removes them too, and while commit runs puts back every file it already replaced.
// Main thread only.
#pragma once

#include <sys/types.h>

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

  // Whether an output of this set (open, committed or not) goes to the file that descriptor `fd`
  // is open on: a caller keeps its own messages off such a stream.
  bool writesTo(int fd) const;

  // A file by device and inode.
  struct FileId {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const FileId& o) const { return device == o.device && inode == o.inode; }
  };

 private:
  struct Output {
    std::string path;    // as given, for messages
    std::string target;  // the file to replace (links followed), or the path written into
    std::string key;     // one spelling per file, for telling two names of one file
    bool hasId = false;  // the file existed at open: its id
    FileId id;
    bool direct = false;  // written into, not replaced
    int stream = -1;      // for a standard stream: its descriptor, written to as it is
    std::string temporaryPath;
    int fd = -1;
    int temporarySlot = -1;  // the temporary file's slot for a stop (OutputCleanup.h)
    std::string asidePath;   // the target's previous file while commit runs
    int undoSlot = -1;       // what a stop does to the target: put the old file back, or remove
    bool placed = false;     // renamed into place by this commit
  };
  void discard();
  void putBack(std::size_t movedCount);
  void removeTemporary(Output& o);
  void placeFile(Output& o);

  std::vector<Output> _outputs;
  struct Forbidden {
    std::string key;
    bool hasId = false;
    FileId id;
    std::string why;
  };
  std::vector<Forbidden> _forbidden;
  std::vector<FileId> _streamPlaces;  // the places of standard-stream and direct outputs
  std::vector<int> _streams;          // descriptors written to as they are
};

// One spelling for every name of the same file ("r.json", "./r.json", "out/../r.json", a link to
// it): the canonical folder and the file name, links in the final name followed.
std::string sameFileKey(const std::string& path);

}  // namespace braxcso
