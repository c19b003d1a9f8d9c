// Shared steps of the DICOM readers and the writer: loading a file or a buffer with DCMTK, naming
// an element in a message, and reading element values with every check a reader needs. Not part
// of the library's interface.
#pragma once

#include <dcmtk/config/osconfig.h>  // must come first
#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmdata/dcfilefo.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "DicomImageSeries.h"

namespace braxcso::dicom::detail {

// "(3006,0050) ContourData": the tag and its dictionary name.
std::string elementName(const DcmTagKey& tag);

// Where a value sits: the file and the chain of sequence items down to the current item. Errors
// are raised through it so that every message has the same form.
class Place {
 public:
  explicit Place(std::string source) : _source(std::move(source)) {}

  // The place of item `index` (from 0) of `sequence` below this place.
  Place item(const DcmTagKey& sequence, std::size_t index) const;
  const std::string& source() const { return _source; }

  // Throws DicomError "<source>: <items> > <element>: <reason>".
  [[noreturn]] void fail(const DcmTagKey& tag, const std::string& reason) const;
  // Throws DicomError "<source>: <reason>" (or with the items, when below the dataset).
  [[noreturn]] void fail(const std::string& reason) const;

 private:
  std::string _source;
  std::string _items;  // "ROIContourSequence[0] > " or empty
};

// True when the file starts with the 128-byte preamble and "DICM".
bool hasDicomPreamble(const std::filesystem::path& path);

// Throws DicomError naming the file `name` when its sequences nest deeper than kMaxSequenceDepth.
// Reads only element headers, without recursion; a file it cannot follow is left to DCMTK.
void checkNesting(const std::filesystem::path& path, const std::string& name);

// The structure set in `file` (the file at `path`, loaded whole with loadFile), as
// readStructureSet reads it, taking the file's items as it goes; null where readStructureSet
// would refuse the file.
std::shared_ptr<StructureSet> readLoadedStructureSet(std::unique_ptr<DcmFileFormat> file,
                                                     const std::filesystem::path& path);

// The regular files in `folder` and its sub-folders (at most kMaxFolderDepth below it), sorted;
// links are followed, a folder reached twice is walked once, dangling links and loops are passed
// over. Throws DicomError past kMaxFolderFiles files.
std::vector<std::filesystem::path> filesUnder(const std::filesystem::path& folder);

// Loads a file with DCMTK, after checkNesting. Values longer than a few kilobytes (pixel data) stay
// on disk until they are asked for. A file that is missing, not a regular file, not DICOM or cut
// short throws DicomError naming it; DCMTK's reason is kept in the message. With `stopAt`, the
// data set ends before its first element of that tag or a higher one, and the rest is not read.
std::unique_ptr<DcmFileFormat> loadFile(const std::filesystem::path& path,
                                        const DcmTagKey& stopAt = DCM_UndefinedTagKey);

// Loads a file's bytes held in memory (at most kMaxStructureSetFileBytes) as loadFile loads a
// file, every value in memory; `name` names them in messages.
std::unique_ptr<DcmFileFormat> loadBuffer(const std::uint8_t* data, std::size_t size,
                                          const std::string& name);

// Makes DCMTK's JPEG, JPEG-LS and RLE decoders available; safe to call from any thread, any
// number of times.
void registerDecoders();

// The element `tag` directly in `item`, or null when absent.
DcmElement* findElement(DcmItem& item, const DcmTagKey& tag);

// The string value of `tag` with leading and trailing spaces (and NULs) removed; nullopt when the
// element is absent or empty. Multi-valued elements give their whole value.
std::optional<std::string> optionalString(DcmItem& item, const DcmTagKey& tag, const Place& place);
// optionalString, or "" when absent.
std::string stringOr(DcmItem& item, const DcmTagKey& tag, const Place& place);
// The patient's name, ID, birth date and sex from the top level of a data set.
PatientInfo readPatient(DcmItem& data, const Place& place);

// As optionalString, but absence or an empty value is an error.
std::string requiredString(DcmItem& item, const DcmTagKey& tag, const Place& place);

// An integer element (US, SS, UL, SL or IS) inside [minimum, maximum]; nullopt when absent or
// empty. A value of another VR, not a number, or out of range is an error.
std::optional<long> optionalInteger(DcmItem& item, const DcmTagKey& tag, const Place& place,
                                    long minimum, long maximum);
long requiredInteger(DcmItem& item, const DcmTagKey& tag, const Place& place, long minimum,
                     long maximum);

// The values of a multi-valued integer-string (IS) element, each inside [minimum, maximum];
// exactly `count` of them, or none when the element is absent or empty.
std::vector<long> integers(DcmItem& item, const DcmTagKey& tag, const Place& place,
                           std::size_t count, long minimum, long maximum);

// The finite numbers of a decimal-string (DS) element, in order. `count` asks for exactly that many
// values; 0 takes any number up to `maxCount`. An absent element gives an empty vector. A value
// that is not a number, not finite or beyond the counts is an error naming its position. With
// `mostDecimals`, it gets what mostDecimals(item, tag) gives, found in the same pass.
std::vector<double> decimals(DcmItem& item, const DcmTagKey& tag, const Place& place,
                             std::size_t count, std::size_t maxCount = 0,
                             int* mostDecimals = nullptr);

// As decimals, for patient coordinates: each value must also lie within kMaxCoordinateMm.
std::vector<double> coordinates(DcmItem& item, const DcmTagKey& tag, const Place& place,
                                std::size_t count, std::size_t maxCount = 0,
                                int* mostDecimals = nullptr);

// The most decimals a value of the decimal-string element `tag` is written with; -1 when the
// element is absent or empty or a value has an exponent.
int mostDecimals(DcmItem& item, const DcmTagKey& tag);

// The sequence `tag` directly in `item`, or null when absent. An element of another VR is an
// error.
DcmSequenceOfItems* findSequence(DcmItem& item, const DcmTagKey& tag, const Place& place);

// Parses one decimal string value (spaces around it allowed) to the nearest double, as
// std::from_chars does. Returns false for anything that is not a complete finite number.
bool parseDecimal(const char* begin, const char* end, double& value);

// `value` as a decimal string of at most 16 characters, the shortest of up to 10 significant
// digits that fits. Precondition: `value` is finite.
std::string formatDecimal(double value);

// Item `index` of `sequence` (index < sequence.card()).
DcmItem* itemOf(DcmSequenceOfItems& sequence, std::size_t index);

}  // namespace braxcso::dicom::detail
