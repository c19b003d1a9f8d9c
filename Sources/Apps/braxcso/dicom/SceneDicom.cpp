/*
 * Turns a DICOM series and structure set into a scene's image and contours, and writes contours
 * changed in a session back as a new structure set. Loading runs from loadSceneFile through
 * loadDicomScene, which leaves a DicomLink on the scene, and the link carries all that later steps
 * need. A contour's scene id is its place in the link's contoursRead plus one, and the digest
 * stored there at loading is what saveStructureSet compares to find edits. When decoding is put
 * off, the image holds an empty vector and readPendingValues fills that same vector in place, so
 * it must run before the values are read.
 */
#include "dicom/SceneDicom.h"

#include <openssl/evp.h>
#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "DicomError.h"
#include "scene/Error.h"
#include "scene/JsonCheck.h"
#include "scene/SceneReader.h"

namespace braxcso {

namespace {

// ROI Display Color components run 0..255.
constexpr double kMaxDisplayColour = 255.0;
// A contour of a ROI without a display colour.
constexpr Vec3 kDefaultRoiColour{1.0, 1.0, 0.0};
// The geometry made for a structure set opened alone: pixel size and margin, mm.
constexpr double kAlonePixelMm = 1.0;
constexpr double kAloneMarginMm = 10.0;

Vec3 toArray(const dicom::Vec3& v) {
  return {v[0], v[1], v[2]};
}
dicom::Vec3 toTvec(const Vec3& v) {
  return dicom::Vec3(v[0], v[1], v[2]);
}

// An absolute path ignores the base, and an empty base leaves a relative path to the process's
// current folder. For example "ct" with base "/data" gives "/data/ct".
std::filesystem::path resolved(const std::string& path, const std::filesystem::path& base) {
  const std::filesystem::path p(path);
  return p.is_absolute() || base.empty() ? p : base / p;
}

// The scene voxel coordinate along the slice axis of world point `p`.
double sliceCoordinate(const SceneImage& image, const Vec3& p) {
  // Projects the offset from the image's origin onto the third orientation column, which has unit
  // length, and divides by the slice spacing. The origin is an outer corner, so slice k covers k
  // up to k + 1 and its centre lies at k + 0.5. With 3 mm slices, a point 7.5 mm along gives 2.5,
  // which is slice 2 after rounding down.
  double along = 0.0;
  for (int r = 0; r < 3; ++r) along += (p[r] - image.origin[r]) * image.orientation[r * 3 + 2];
  return along / image.voxelSize[2];
}

// A private scratch folder, removed with everything in it when the object goes.
class ScratchFolder {
 public:
  ScratchFolder() {
    // mkdtemp overwrites the six X's in the buffer it is given, so the pattern must be a writable
    // string, and it holds the real folder name only after the call succeeds.
    std::string pattern = (std::filesystem::temp_directory_path() / "braxcso-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
      throw OutputError("cannot make a temporary folder in " +
                        std::filesystem::temp_directory_path().string());
    _path = pattern;
  }
  ~ScratchFolder() {
    // The error_code overload keeps a failed removal from throwing out of the destructor, which
    // would end the program.
    std::error_code ignored;
    std::filesystem::remove_all(_path, ignored);
  }
  // A copy would remove the folder while the other object still uses it.
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const std::filesystem::path& path() const { return _path; }

 private:
  std::filesystem::path _path;
};

}  // namespace

// The series is moved in here whole, while the two pointers refer to data owned by the scene
// image's shared pointers. They do not keep that data alive, so the image must still hold it when
// readPendingValues writes through them.
struct PendingValues {
  dicom::ImageSeries series;  // headers read, values not decoded
  // The scene's values, made empty and filled in place: one of the two.
  ml::StoredVoxels* stored = nullptr;
  std::vector<float>* values = nullptr;
  // Empty until a decode fails, then kept so that later callers get the same line.
  std::string problem;
};

PointsDigest pointsDigest(const std::vector<Vec3>& points) {
  // OpenSSL's SHA-256, fetched once; the coordinates go in blocks of their bytes.
  static EVP_MD* const sha256 = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  constexpr std::size_t kBlockPoints = 256;
  // The deleter frees the context on the throwing paths as well.
  const std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> context(EVP_MD_CTX_new(),
                                                                   &EVP_MD_CTX_free);
  if (sha256 == nullptr || !context || EVP_DigestInit_ex(context.get(), sha256, nullptr) != 1)
    throw SceneError(
        "cannot take the digest of a structure set's contour: OpenSSL's SHA-256 "
        "is not available");
  std::array<std::uint8_t, kBlockPoints * 3 * sizeof(double)> block;
  // A full block is 256 * 3 * 8 = 6144 bytes. 300 points go in as 6144 bytes and then 44 * 24 =
  // 1056, and the digest does not depend on where the blocks are cut.
  for (std::size_t begin = 0; begin < points.size(); begin += kBlockPoints) {
    const std::size_t end = std::min(points.size(), begin + kBlockPoints);
    std::size_t n = 0;
    for (std::size_t i = begin; i < end; ++i)
      for (const double coordinate : points[i]) {
        const double value = coordinate + 0.0;  // -0 becomes 0
        std::uint64_t bits = 0;
        // The bits are taken out lowest byte first by shifting, so the digest is the same on a
        // machine of either byte order. 1.0 goes in as six zero bytes, then F0 and 3F.
        std::memcpy(&bits, &value, sizeof bits);
        for (std::size_t b = 0; b < sizeof bits; ++b)
          block[n++] = static_cast<std::uint8_t>(bits >> (8 * b));
      }
    EVP_DigestUpdate(context.get(), block.data(), n);
  }
  PointsDigest digest{};
  unsigned int size = 0;
  if (EVP_DigestFinal_ex(context.get(), digest.data(), &size) != 1 || size != digest.size())
    throw SceneError("cannot take the digest of a structure set's contour");
  return digest;
}

SceneImage sceneImageOf(const dicom::ImageGeometry& geometry) {
  SceneImage image;
  const auto& g = geometry;
  // Scene axes: along a row, up the rows (against the column direction), and against the normal.
  const dicom::Vec3 axes[3] = {g.orientation[0], -g.orientation[1], -g.orientation[2]};
  // Each axis fills one column of the row-major matrix, the layout sliceCoordinate reads. Turning
  // two of the three axes round leaves the handedness as it was.
  for (int a = 0; a < 3; ++a) {
    image.size[static_cast<std::size_t>(a)] = static_cast<int>(g.size[static_cast<std::size_t>(a)]);
    image.voxelSize[static_cast<std::size_t>(a)] = g.voxelSize[static_cast<std::size_t>(a)];
    for (int r = 0; r < 3; ++r)
      image.orientation[static_cast<std::size_t>(r * 3 + a)] = axes[a][static_cast<std::size_t>(r)];
  }
  // The centre of scene voxel (0, 0, 0) is DICOM voxel (0, rows - 1, slices - 1); the origin is
  // that voxel's outer corner, half a voxel back along each scene axis.
  const dicom::Vec3 firstCentre = dicom::worldPosition(
      g,
      dicom::Vec3(0.0, static_cast<double>(g.size[1]) - 1.0, static_cast<double>(g.size[2]) - 1.0));
  // With unturned axes, 512 rows of 1 mm, 100 slices of 2 mm and the first DICOM voxel's centre at
  // 0, the centre here has y 511 and z 198. The axes for y and z point backwards, so stepping back
  // half a voxel adds to them and the corner gets y 511.5 and z 199.
  dicom::Vec3 origin = firstCentre;
  for (int a = 0; a < 3; ++a) origin -= axes[a] * (0.5 * g.voxelSize[static_cast<std::size_t>(a)]);
  image.origin = toArray(origin);
  return image;
}

namespace {

// The structure set of `series`' folder that `choice` picks, or nullopt for none.
std::optional<dicom::StructureSet> structureSetOfFolder(dicom::ImageSeries& series,
                                                        const DicomChoice& choice,
                                                        const std::string& folder) {
  const std::vector<std::filesystem::path>& found = series.structureSets;
  if (found.empty()) {
    // Having no structure set is an error only when one was asked for by name; otherwise the
    // series is opened by itself.
    if (!choice.structureSet.empty())
      throw SceneError(folder + ": --structure-set: the folder holds no structure set");
    return std::nullopt;
  }
  // The folder's one structure set, read while the folder was scanned, or else read now.
  auto read = [&](const std::filesystem::path& file) {
    if (!series.onlyStructureSet) return dicom::readStructureSet(file);
    // Moving out of the optional leaves it engaged, so the reset is what makes a further call read
    // the file instead of returning an emptied set.
    dicom::StructureSet set = std::move(*series.onlyStructureSet);
    series.onlyStructureSet.reset();
    return set;
  };
  // A single structure set is taken unasked, but when a choice was given it still has to match
  // below, so a mistyped name is reported.
  if (found.size() == 1 && choice.structureSet.empty()) return read(found[0]);
  std::string list;
  for (const std::filesystem::path& file : found) {
    // Matching by UID needs the file's contents, so candidates are read in turn until the first
    // match. The list grows along the way and is used only in the error messages.
    dicom::StructureSet set = read(file);
    if (!choice.structureSet.empty() &&
        (choice.structureSet == file.filename().string() || choice.structureSet == file.string() ||
         choice.structureSet == set.sopInstanceUid))
      return set;
    list += (list.empty() ? "" : "; ") + file.string() + " (" + set.sopInstanceUid +
            (set.label.empty() ? "" : ", \"" + printable(set.label, 40) + "\"") + ")";
  }
  if (!choice.structureSet.empty())
    throw SceneError(folder + ": --structure-set: no structure set '" +
                     printable(choice.structureSet, 80) + "' in the folder; it holds " + list);
  throw SceneError(
      folder + ": " + std::to_string(found.size()) +
      " structure sets in the folder, choose one with --structure-set FILE|UID: " + list);
}

}  // namespace

// The reference must name a series or a structure set, because without a series the geometry is
// worked out from the structure set's contours. A throw can come after the image and contours were
// replaced, so the scene should then be discarded, as happens when loadSceneFile throws.
void loadDicomScene(Scene& scene, const SceneDicomReference& reference,
                    const std::filesystem::path& base, const std::string& sourceName,
                    const DicomChoice& choice) {
  auto link = std::make_shared<DicomLink>();
  // Checked before any file is read, so a bad label fails at once and not at the first save.
  const std::string labelProblem = dicom::labelProblem(choice.label);
  if (!labelProblem.empty()) throw SceneError("--label: " + labelProblem);
  link->structureSetLabel = choice.label;
  std::optional<dicom::ImageSeries> series;
  if (!reference.series.empty()) {
    series = dicom::readImageSeries(
        resolved(reference.series, base),
        dicom::SeriesChoice{reference.seriesInstanceUid, true, true, choice.valuesLater,
                            reference.structureSet.empty() && choice.structureSetFromFolder});
    link->inputFiles = series->files;
    link->series = std::filesystem::absolute(resolved(reference.series, base));
    link->seriesInstanceUid = series->seriesInstanceUid;
    link->instanceNumbers = series->instanceNumbers;
    const std::string skipped = dicom::skippedLine(series->skipped);
    if (!skipped.empty()) link->warnings.push_back(skipped);
  }
  if (!reference.structureSet.empty())
    link->structureSet = dicom::readStructureSet(resolved(reference.structureSet, base));
  else if (series && choice.structureSetFromFolder)
    link->structureSet =
        structureSetOfFolder(*series, choice, resolved(reference.series, base).string());
  if (link->structureSet) {
    link->inputFiles.push_back(link->structureSet->file);
    if (series)
      for (std::string& warning : dicom::checkSeriesMatch(*link->structureSet, *series))
        link->warnings.push_back(std::move(warning));
  }

  const dicom::ImageGeometry geometry =
      series ? series->geometry
             : dicom::geometryForContours(*link->structureSet, kAlonePixelMm, kAloneMarginMm);
  SceneImage image = sceneImageOf(geometry);
  if (series) {
    // The reader gave the values in the scene's order. They keep their share of the process's
    // budget for as long as the scene holds them.
    const dicom::ValueClaim claim = series->valueClaim;
    // These two flags and the claim are taken now because the series may be moved away further
    // down.
    const bool later = series->pendingSlices != nullptr;
    const bool stored = series->inCodes;
    std::shared_ptr<PendingValues> pending;
    if (later) pending = std::make_shared<PendingValues>();
    if (stored) {
      // The plain pointer is kept beside the shared one because the image sees its values as
      // const. Through it readPendingValues can fill them later, and every holder of the shared
      // pointer then sees them.
      auto values = new ml::StoredVoxels{std::move(series->codes), series->codeOffset,
                                         series->slope, series->intercept};
      image.storedValues = std::shared_ptr<const ml::StoredVoxels>(
          values, [claim](const ml::StoredVoxels* v) { delete v; });
      if (pending) pending->stored = values;
    } else {
      auto values = new std::vector<float>(std::move(series->values));
      // The deleter holds a copy of the claim, so the budget share is given back only after the
      // last holder of the values has gone.
      image.values = std::shared_ptr<const std::vector<float>>(
          values, [claim](const std::vector<float>* v) { delete v; });
      if (pending) pending->values = values;
    }
    if (series->window)
      image.window = std::array<double, 2>{series->window->center, series->window->width};
    image.modality = series->modality;
    // In DICOM, MONOCHROME1 means that the lowest value is shown white.
    image.inverted = series->photometric == "MONOCHROME1";
    if (pending) {
      // Must stay after the window, modality and photometric reads, since the move empties the
      // series; nothing below uses it again.
      pending->series = std::move(*series);
      link->pendingValues = std::move(pending);
    }
  }
  scene.image = image;

  if (link->structureSet) {
    dicom::StructureSet& set = *link->structureSet;
    // Each contour is added to both scene.contours and contoursRead in the same pass. Leaving one
    // out of either list would shift the ids, and a save would then write points to the wrong
    // contour.
    std::size_t count = 0;
    for (const dicom::Roi& roi : set.rois) count += roi.contours.size();
    scene.contours.clear();
    scene.contours.reserve(count);
    link->contoursRead.reserve(count);
    bool selected = false;
    for (dicom::Roi& roi : set.rois) {
      // The selection may give the ROI's name or its number as text, so "7" fits ROI number 7 as
      // well as a ROI named "7". The first contour that fits is selected and later ones are not.
      const bool chosenRoi =
          reference.selectRoi == roi.name || reference.selectRoi == std::to_string(roi.number);
      for (dicom::Contour& c : roi.contours) {
        SceneContour contour;
        contour.id = static_cast<int>(scene.contours.size() + 1);
        contour.seedsWorld.reserve(c.points.size());
        for (const dicom::Vec3& p : c.points) contour.seedsWorld.push_back(toArray(p));
        // The scene holds the points from here on.
        std::vector<dicom::Vec3>().swap(c.points);
        contour.closed = c.type == dicom::ContourType::ClosedPlanar;
        contour.editable = dicom::isEditable(c);
        // The contour's own reason comes first. Without one, a type that cannot be edited is
        // explained by its type name, and an editable type gets an empty text.
        contour.lockReason = !c.lockReason.empty() ? c.lockReason
                             : dicom::isEditable(c.type)
                                 ? std::string()
                                 : c.geometricType + " contours are kept, not edited";
        contour.label = roi.name;
        contour.roi = roi.number;
        if (roi.colour)
          for (std::size_t i = 0; i < 3; ++i)
            contour.color[i] = (*roi.colour)[i] / kMaxDisplayColour;
        else
          contour.color = kDefaultRoiColour;
        contour.selected =
            !selected && chosenRoi && c.index == static_cast<std::size_t>(reference.selectContour);
        selected = selected || contour.selected;
        // The digest is taken from the converted points, the form a save gets them in, and before
        // the contour is moved into the scene on the next step.
        link->contoursRead.push_back(
            {dicom::ContourKey{roi.number, c.index}, pointsDigest(contour.seedsWorld)});
        scene.contours.push_back(std::move(contour));
      }
    }
    // What a save needs of the contours is in contoursRead; the rest is the file's.
    set.rois = {};
    set.referencedImageUids = {};
    // Can be decided only after all ROIs were searched.
    if (!reference.selectRoi.empty() && !selected)
      throw SceneError(sourceName + ": /dicom/select: the structure set has no contour " +
                       std::to_string(reference.selectContour) + " in a ROI named or numbered '" +
                       printable(reference.selectRoi, 60) + "'");
  }

  // Picks the scene axis the view steps through. The slice number can be checked only now, as the
  // image's size comes from the DICOM files.
  const std::size_t sliceAxis = scene.view.orientation == ViewOrientation::Axial     ? 2
                                : scene.view.orientation == ViewOrientation::Coronal ? 1
                                                                                     : 0;
  const int numSlices = scene.image.size[sliceAxis];
  if (scene.view.slice && (*scene.view.slice < 0 || *scene.view.slice >= numSlices))
    throw SceneError(sourceName + ": /view/slice: slice " + std::to_string(*scene.view.slice) +
                     " is outside the image's slices 0.." + std::to_string(numSlices - 1));
  // Only the axial view is given a slice here, because sliceCoordinate measures along the slice
  // axis alone.
  if (!scene.view.slice && sliceAxis == 2) {
    for (const SceneContour& c : scene.contours) {
      if (!c.selected || c.seedsWorld.empty()) continue;
      // The contour's first point stands for all of it. Rounding down matters just below the
      // image: -0.3 becomes -1 and is refused, where a plain cast would give slice 0.
      const int slice = static_cast<int>(std::floor(sliceCoordinate(scene.image, c.seedsWorld[0])));
      if (slice >= 0 && slice < numSlices) scene.view.slice = slice;
    }
  }
  // Set last, so a load that throws leaves the scene's earlier link in place.
  scene.dicomLink = std::move(link);
}

std::string readPendingValues(const Scene& scene) {
  if (!scene.dicomLink || !scene.dicomLink->pendingValues) return "";
  PendingValues& pending = *scene.dicomLink->pendingValues;
  // With no slices pending there is nothing to decode, and the outcome kept from before is
  // returned.
  if (!pending.series.pendingSlices) return pending.problem;
  try {
    dicom::decodeValues(pending.series);
    // The scene's image was made with these values empty; nothing has read them yet.
    if (pending.stored != nullptr) pending.stored->codes = std::move(pending.series.codes);
    if (pending.values != nullptr) *pending.values = std::move(pending.series.values);
  } catch (const std::exception& error) {  // DicomError, or no memory for the values
    pending.problem = std::string("the series' pixel data could not be read: ") + error.what();
  }
  return pending.problem;
}

std::string pendingValuesProblem(const Scene& scene) {
  if (!scene.dicomLink || !scene.dicomLink->pendingValues) return "";
  return scene.dicomLink->pendingValues->problem;
}

Scene loadSceneFile(const std::string& path) {
  Scene scene = readSceneFile(path);
  // The reference passed on lives inside the scene being filled, so loadDicomScene must not
  // replace scene.dicom while it runs. For standard input the empty base leaves relative paths to
  // the current folder.
  if (scene.dicom) {
    if (path == "-")
      loadDicomScene(scene, *scene.dicom, {}, "<stdin>");
    else
      loadDicomScene(scene, *scene.dicom, std::filesystem::path(path).parent_path(),
                     printable(path, 200));
  }
  return scene;
}

// Only contours present in `current` can count as edited; one that is missing from it is written
// as it was read.
SavedStructureSet saveStructureSet(const DicomLink& link,
                                   const std::map<int, std::vector<Vec3>>& current,
                                   const std::string& label) {
  if (!link.structureSet) throw SceneError("no structure set was opened, so there is none to save");
  dicom::ContourEdits edits;
  for (const auto& [id, seeds] : current) {
    // Ids start at 1, and those past the end of contoursRead have no counterpart in the structure
    // set.
    if (id < 1 || static_cast<std::size_t>(id) > link.contoursRead.size()) continue;
    const ContourRead& read = link.contoursRead[static_cast<std::size_t>(id) - 1];
    // The scene's points were made from the structure set's, so an unedited contour's digest is
    // the one taken when they were.
    if (pointsDigest(seeds) == read.digest) continue;
    // The entry is created only for a changed contour, so the size of the map is the count
    // reported as editedContours. A point moved away and then exactly back gives the old digest
    // and makes no entry.
    std::vector<dicom::Vec3>& points = edits[read.key];
    points.reserve(seeds.size());
    for (const Vec3& p : seeds) points.push_back(toTvec(p));
  }
  // Declared ahead of the stream, so that on return or throw the file is closed before its folder
  // is removed.
  ScratchFolder scratch;
  const std::filesystem::path file = scratch.path() / editedFileName(link.structureSet->file);
  SavedStructureSet saved;
  dicom::WriteOptions options;
  // The label given for this save wins over the one from loading.
  options.label = label.empty() ? link.structureSetLabel : label;
  saved.sopInstanceUid = dicom::writeStructureSet(*link.structureSet, edits, file, options);
  saved.editedContours = edits.size();
  // Read back at its size, so that the text is not grown (and copied) on the way.
  std::error_code error;
  // With the error_code overload a failure is only noted here, and reading is then skipped, as the
  // size would be meaningless.
  const std::uintmax_t size = std::filesystem::file_size(file, error);
  std::ifstream in(file, std::ios::binary);
  if (!error) {
    saved.bytes.resize(static_cast<std::size_t>(size));
    in.read(saved.bytes.data(), static_cast<std::streamsize>(size));
  }
  // Catches an unknown size, a file that ended early, which sets the stream's fail bit, and bytes
  // left over after the expected size, so a partial structure set is never returned.
  if (error || !in || in.peek() != std::ifstream::traits_type::eof())
    throw OutputError("cannot read back the structure set written to " + file.string());
  return saved;
}

std::string editedFileName(const std::filesystem::path& file) {
  // "plan.dcm" gives "plan-edited.dcm". A path without a file name has an empty stem and gives
  // "structure-set-edited.dcm".
  const std::string stem = file.stem().string();
  return (stem.empty() ? std::string("structure-set") : stem) + "-edited.dcm";
}

}  // namespace braxcso
