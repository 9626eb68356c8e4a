#pragma once

#include "pdf/pdf_object.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

// Random access to the objects of a PDF file held in memory: cross-reference tables, cross-reference
// streams and hybrid files along the chain of incremental updates, object streams, FlateDecode with PNG
// predictors, and the page tree. Made for files in the wild: wrong offsets are found by a scan for
// `n g obj`, a wrong `/Length` by a search for `endstream`, and reference cycles, page-tree cycles and
// `/Prev` loops end quietly. A file without `startxref` or with an unreadable newest section is
// rejected. Every failure is a PdfSyntaxError. One reader serves one thread: even reads fill caches.
class PdfReader {
public:
  struct Offset {
    std::int64_t offset;
    std::int64_t gen;
  };
  struct Compressed {
    std::int64_t stream;
    std::int64_t index;
  };
  struct Free {};
  using Entry = std::variant<Offset, Compressed, Free>;

  struct Page {
    PdfRef ref;
    PdfDict dict;
    std::array<double, 4> mediaBox;
    std::optional<PdfObject> resources;           // own or inherited `/Resources`, unresolved
    std::optional<std::array<double, 4>> cropBox; // own or inherited, normalized
    int rotate = 0;                               // own or inherited `/Rotate`: 0, 90, 180 or 270 degrees clockwise

    // What a viewer shows: the crop box clipped to the media box, or the media box when there is no
    // crop box or the two do not overlap (ISO 32000-1, 14.11.2).
    std::array<double, 4> visibleBox() const;
  };

  // Cross-reference entries kept at most: far above real files (ISO 32000-1 Annex C names 8,388,607
  // objects), low enough that a small compressed stream cannot make the table exhaust memory.
  static constexpr std::size_t kMaxObjects = 10'000'000;
  // At most this many sections are followed along `/Prev`.
  static constexpr int kMaxSections = 1000;
  // `resolve` gives up after this many lookups.
  static constexpr int kMaxLookups = 32;
  // Page-tree nodes deeper than this are refused.
  static constexpr int kMaxPageTreeDepth = 64;

  // Reads the whole cross-reference chain. `bytes` must outlive the reader.
  explicit PdfReader(BytesView bytes);

  BytesView bytes() const { return bytes_; }
  const PdfDict &trailer() const { return trailer_; }
  std::int64_t startxref() const { return startxref_; }
  bool lastSectionIsStream() const { return lastSectionIsStream_; }
  const std::unordered_map<std::int64_t, Entry> &entries() const { return entries_; }

  // The offset after the last `startxref` keyword within the last 64 KiB.
  static std::int64_t findStartxref(BytesView bytes);
  // Undoes PNG predictors (ISO 32000-1, 7.4.4.4) as described by a `DecodeParms` dictionary.
  static Bytes unpredict(Bytes bytes, const PdfDict &parms);

  // `n g obj` and the object at `offset`, with its stream data when it is a stream.
  std::pair<PdfRef, PdfObject> parseIndirect(std::int64_t offset);
  // The object with that number, loaded and cached; null for a number without an entry or for a
  // number already being loaded (a reference cycle).
  PdfObject object(std::int64_t num);
  // Follows references until a direct object.
  PdfObject resolve(const PdfObject &obj);
  // The decoded data of a stream.
  Bytes decode(const PdfDict &dict, BytesView data);
  PdfObject compressedObject(std::int64_t num, std::int64_t stream);
  std::optional<std::size_t> search(std::string_view pattern, std::size_t from) const;
  // The last `num gen obj` in the file that is not part of a longer number.
  std::optional<std::size_t> scan(std::int64_t num, std::int64_t gen) const;
  // Every page in document order with its inherited media box and resources.
  std::vector<Page> pages();
  // The first object number an incremental update may take; a file that already uses the largest
  // 64-bit number gives that number (the update refuses it) rather than overflowing.
  std::int64_t nextObjectNumber() const;

private:
  std::pair<PdfDict, bool> readSection(std::int64_t offset);
  PdfDict readXrefStream(std::int64_t offset);
  void readClassicEntries(class PdfParser &parser);
  void storeEntry(std::int64_t num, Entry entry);
  Bytes streamData(const PdfDict &dict, std::size_t start);
  PdfObject load(std::int64_t num, const Entry &entry);
  PdfObject resolveLimited(const PdfObject &obj, int &lookups);
  struct Walk;
  struct Inherited;
  void walkPages(const PdfObject &node, Walk &walk, int depth, const Inherited &inherited);
  int rotation(const PdfObject &obj);
  // A normalized rectangle of four numbers (a MediaBox or CropBox), or nothing.
  std::optional<std::array<double, 4>> rectangle(const PdfObject *obj);

  BytesView bytes_;
  std::unordered_map<std::int64_t, Entry> entries_;
  PdfDict trailer_;
  std::int64_t startxref_ = 0;
  bool lastSectionIsStream_ = false;
  std::unordered_map<std::int64_t, PdfObject> cache_;
  std::unordered_set<std::int64_t> loading_;
  // A decoded object stream and the offset of each member, relative to `first`.
  struct ObjectStream {
    Bytes data;
    std::int64_t first;
    std::unordered_map<std::int64_t, std::int64_t> offsets;
  };
  std::unordered_map<std::int64_t, ObjectStream> objectStreams_;
  // Where each `n g obj` was last defined; built on the first scan.
  mutable std::optional<std::unordered_map<PdfRef, std::size_t>> definitions_;
};
