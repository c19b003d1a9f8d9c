// The files of a folder and of its sub-folders, as exports lay them out, walked without
// following a link into a folder already seen and no deeper than kMaxFolderDepth.
#include <sys/stat.h>

#include <algorithm>
#include <set>
#include <utility>

#include "DicomDataset.h"
#include "DicomError.h"
#include "DicomImageSeries.h"

namespace braxcso::dicom::detail {

std::vector<std::filesystem::path> filesUnder(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> files;
  std::set<std::pair<dev_t, ino_t>> seen;
  std::vector<std::pair<std::filesystem::path, std::size_t>> pending{{folder, 0}};
  while (!pending.empty()) {
    const auto [dir, depth] = pending.back();
    pending.pop_back();
    struct stat info {};
    // A folder reached twice (through a link) is walked once.
    if (::stat(dir.c_str(), &info) != 0 || !seen.emplace(info.st_dev, info.st_ino).second) continue;
    std::error_code error;
    std::filesystem::directory_iterator it(dir, error), end;
    for (; !error && it != end; it.increment(error)) {
      // status() follows links: a dangling link or a loop of links gives an error and is passed
      // over, as is anything that is neither a file nor a folder.
      std::error_code statusError;
      const std::filesystem::file_status status = it->status(statusError);
      if (statusError) continue;
      if (std::filesystem::is_regular_file(status)) {
        files.push_back(it->path());
        if (files.size() > kMaxFolderFiles)
          throw DicomError(folder.string() + ": more than " + std::to_string(kMaxFolderFiles) +
                           " files");
      } else if (std::filesystem::is_directory(status) && depth < kMaxFolderDepth) {
        pending.emplace_back(it->path(), depth + 1);
      }
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace braxcso::dicom::detail

namespace braxcso::dicom {

std::string skippedLine(const std::vector<std::string>& skipped) {
  if (skipped.empty()) return "";
  constexpr std::size_t kNamed = 3;
  std::string line = std::to_string(skipped.size()) +
                     (skipped.size() == 1 ? " file skipped: " : " files skipped: ");
  for (std::size_t i = 0; i < std::min(kNamed, skipped.size()); ++i)
    line += (i > 0 ? "; " : "") + skipped[i];
  if (skipped.size() > kNamed) line += "; ...";
  return line;
}

}  // namespace braxcso::dicom
