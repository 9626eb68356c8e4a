#pragma once

#include "pdf/pdf_reader.h"

#include <cstdint>
#include <unordered_set>
#include <utility>
#include <vector>

// An incremental update (ISO 32000-1, 7.5.6): new or replaced objects appended to the unchanged file,
// with a cross-reference section of the same kind as the file's newest one, a trailer and the footer.
// Every update the host writes goes through here; it reports where each object landed, so that a
// caller can find bytes it must fill in later (the signature's placeholder) without parsing them again.
class PdfUpdate {
public:
  struct Run {
    std::int64_t start;
    std::int64_t count;
    bool operator==(const Run &) const = default;
  };
  // Where one object landed, as absolute offsets in the combined file.
  struct Written {
    PdfRef ref;
    std::int64_t offset;     // of `num gen obj`
    std::int64_t bodyOffset; // of the first byte of the body
  };
  struct Finished {
    Bytes bytes;                  // to append to the old file
    std::vector<Written> objects; // every object of the update in the order written

    // The offsets of the object written under `ref`; throws std::out_of_range when there is none.
    const Written &at(PdfRef ref) const;
  };

  // The highest object number an update hands out. ISO 32000-1 Annex C puts the number of indirect
  // objects of a file at 8,388,607; readers refuse larger numbers or the files that hold them.
  static constexpr std::int64_t kMaxObjectNumber = 8'388'607;

  // `reader` must outlive the update. Throws PdfSyntaxError when the file has no object number left.
  explicit PdfUpdate(PdfReader &reader);

  PdfReader &reader;
  std::int64_t nextNumber;                       // callers take numbers here and advance it themselves
  std::vector<std::pair<PdfRef, Bytes>> objects; // serialized bodies without the `obj` frame
  std::unordered_set<std::int64_t> writeFirst;
  // The old trailer's `ID` is copied; when it cannot be resolved it is left out, or, when this is set,
  // the update fails.
  bool strictId = false;

  // Adds an object, replacing any earlier body under the same reference.
  void add(PdfRef ref, Bytes body);
  // The bytes to append to `base`, the complete old file, and where each object landed. Throws
  // PdfSyntaxError when the numbers taken run past kMaxObjectNumber, or for an unreadable `ID` with
  // `strictId`.
  Finished finish(BytesView base) const;

  // Groups ascending object numbers into runs of consecutive numbers.
  static std::vector<Run> runs(const std::vector<std::int64_t> &numbers);
};
