#pragma once

#include "pdf/pdf_reader.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

using PdfDate = std::chrono::system_clock::time_point;

namespace PdfIncremental {
// `D:yyyyMMddHHmmss+hh'mm'` in the local time zone (ISO 32000-1, 7.9.4).
std::string pdfDate(PdfDate date);
} // namespace PdfIncremental

// An incremental update (ISO 32000-1, 7.5.6): new or replaced objects appended to the unchanged file,
// with a cross-reference section of the same kind as the file's newest one, a trailer and the footer.
class PdfUpdate {
public:
  struct Run {
    std::int64_t start;
    std::int64_t count;
    bool operator==(const Run &) const = default;
  };
  struct Written {
    PdfRef ref;
    std::int64_t offset;
  };
  struct Finished {
    Bytes bytes;             // to append to the old file
    std::size_t firstOffset; // absolute offset of the first object written
  };

  // `reader` must outlive the update.
  explicit PdfUpdate(PdfReader &reader) : reader(reader), nextNumber(reader.nextObjectNumber()) {}

  PdfReader &reader;
  std::int64_t nextNumber;                       // callers take numbers here and advance it themselves
  std::vector<std::pair<PdfRef, Bytes>> objects; // serialized bodies without the `obj` frame
  std::unordered_set<std::int64_t> writeFirst;

  // Adds an object, replacing any earlier body under the same reference.
  void add(PdfRef ref, Bytes body);
  // The bytes to append to `base`, the complete old file.
  Finished finish(BytesView base);

  static std::size_t headerLength(bool leadingNewline, PdfRef ref);
  // Groups ascending object numbers into runs of consecutive numbers.
  static std::vector<Run> runs(const std::vector<std::int64_t> &numbers);

  // Shared with the signature preparation, which must know offsets before the file is complete:
  // `Root`, `Info` and `ID` of the old trailer and `Prev`. An `ID` that cannot be resolved is dropped,
  // or fails when `strictId` is set.
  static PdfDict trailerEntries(PdfReader &reader, bool strictId);
  // Appends the cross-reference section (table or stream), trailer and footer. `written` holds every
  // object of the update with its absolute offset; `nextNumber` is the next free object number.
  static void writeSection(Bytes &out, std::size_t baseLength, std::vector<Written> written, std::int64_t nextNumber,
                           const PdfDict &trailerEntries, bool asStream);
  // `num gen obj`, the body and `endobj`, each followed by LF.
  static void writeObject(Bytes &out, PdfRef ref, BytesView body);
};
