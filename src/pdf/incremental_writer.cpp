/*
 * Builds the bytes that, appended to an existing PDF, add or replace objects without touching what
 * is already there. Bodies are collected by reference, then finish writes them out, noting where
 * each one lands, and closes with a cross-reference section of the same kind as the file's last
 * one, linked to it through Prev. Offsets count from the start of the whole file, so the result is
 * valid only directly after the same base that was passed to finish, and it does not contain that
 * base.
 */
#include "pdf/incremental_writer.h"

#include "pdf/pdf_writer.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

namespace {

constexpr std::int64_t kFourByteOffsetLimit = std::int64_t{1} << 32;

void append(Bytes &out, std::string_view text) { out.insert(out.end(), text.begin(), text.end()); }

// Writes the lowest `width` bytes of the value, highest first: 1000 in width 4 becomes 00 00 03
// E8.
void appendBigEndian(Bytes &out, std::uint64_t value, int width) {
  for (int shift = (width - 1) * 8; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// `num gen obj`, the body and `endobj`, each followed by LF; returns where the body starts in `out`.
std::size_t writeObject(Bytes &out, PdfRef ref, BytesView body) {
  append(out, std::to_string(ref.num) + " " + std::to_string(ref.gen) + " obj\n");
  const std::size_t bodyStart = out.size();
  out.insert(out.end(), body.begin(), body.end());
  append(out, "\nendobj\n");
  return bodyStart;
}

// `Root`, `Info` and `ID` of the old trailer, and `Prev`.
PdfDict trailerEntries(PdfReader &reader, bool strictId) {
  PdfDict entries;
  const PdfDict &old = reader.trailer();
  if (const auto *root = old.get("Root")) entries.set("Root", *root);
  if (const auto *info = old.get("Info"); info && !info->isNull()) entries.set("Info", *info);
  if (const auto *id = old.get("ID")) {
    try {
      // The identifier is written as the array itself even where the old trailer holds a
      // reference; anything that resolves to something else is left out.
      PdfObject resolved = reader.resolve(*id);
      if (resolved.asArray()) entries.set("ID", std::move(resolved));
    } catch (const PdfSyntaxError &) {
      if (strictId) throw;
      // The update then simply carries no identifier.
    }
  }
  // Readers follow this to the earlier section, which still locates every object the update does
  // not rewrite.
  entries.set("Prev", reader.startxref());
  return entries;
}

std::vector<std::int64_t> numbersOf(const std::vector<PdfUpdate::Written> &written) {
  std::vector<std::int64_t> numbers;
  for (const auto &object : written) numbers.push_back(object.ref.num);
  return numbers;
}

// A classic cross-reference table of `written` (sorted by number) and its trailer.
void writeTable(Bytes &out, const std::vector<PdfUpdate::Written> &written, std::int64_t size, const PdfDict &entries) {
  append(out, "xref\n");
  // Walks `written` in step with the runs, which works because the runs are made from the same
  // list in the same order.
  std::size_t next = 0;
  for (const PdfUpdate::Run &run : PdfUpdate::runs(numbersOf(written))) {
    append(out, std::to_string(run.start) + " " + std::to_string(run.count) + "\n");
    for (std::int64_t i = 0; i < run.count; ++i, ++next) {
      char entry[64];
      // Entries have a fixed length of 20 bytes, CR LF included: offset 1234, generation 0 gives
      // 0000001234 00000 n.
      std::snprintf(entry, sizeof entry, "%010lld %05lld n\r\n", static_cast<long long>(written[next].offset),
                    static_cast<long long>(written[next].ref.gen));
      append(out, entry);
    }
  }
  PdfDict trailer{{"Size", size}};
  trailer.entries.insert(trailer.entries.end(), entries.entries.begin(), entries.entries.end());
  append(out, "trailer\n");
  PdfWriter::write(PdfObject(std::move(trailer)), out);
  append(out, "\n");
}

// A cross-reference stream under `streamNumber` at `offset`, listing `written` (sorted by number, the
// stream itself included).
void writeStream(Bytes &out, const std::vector<PdfUpdate::Written> &written, std::int64_t streamNumber,
                 std::int64_t offset, const PdfDict &entries) {
  // The stream is written after all other objects, so its own offset is the largest and one width
  // fits every row: 1 + 4 + 2 = 7 bytes, or 11 with wide offsets.
  const int width = offset < kFourByteOffsetLimit ? 4 : 8;
  Bytes rows;
  for (const auto &object : written) {
    // Type 1 marks an object in use that lies at a byte offset.
    rows.push_back(1);
    appendBigEndian(rows, static_cast<std::uint64_t>(object.offset), width);
    appendBigEndian(rows, static_cast<std::uint64_t>(object.ref.gen), 2);
  }
  PdfArray index;
  for (const PdfUpdate::Run &run : PdfUpdate::runs(numbersOf(written))) {
    index.emplace_back(run.start);
    index.emplace_back(run.count);
  }
  PdfDict dict{{"Type", PdfObject::name("XRef")},
               {"Size", streamNumber + 1},
               {"Index", std::move(index)},
               {"W", PdfArray{1, width, 2}}};
  dict.entries.insert(dict.entries.end(), entries.entries.begin(), entries.entries.end());
  writeObject(out, {streamNumber, 0}, PdfWriter::streamObject(std::move(dict), rows));
}

PdfSyntaxError numbersExhausted() {
  return PdfSyntaxError("object numbers above " + std::to_string(PdfUpdate::kMaxObjectNumber));
}

} // namespace

PdfUpdate::PdfUpdate(PdfReader &reader) : reader(reader), nextNumber(reader.nextObjectNumber()) {
  // Checked here, before callers start counting up from it.
  if (nextNumber > kMaxObjectNumber) throw numbersExhausted();
}

// The cross-reference stream is not found here, since finish lists it only in its sorted copy.
const PdfUpdate::Written &PdfUpdate::Finished::at(PdfRef ref) const {
  for (const auto &object : objects)
    if (object.ref == ref) return object;
  throw std::out_of_range("object " + std::to_string(ref.num) + " not in the update");
}

// Adding the same reference again replaces the earlier body and moves the object to the end of the
// order.
void PdfUpdate::add(PdfRef ref, Bytes body) {
  std::erase_if(objects, [&](const auto &object) { return object.first == ref; });
  objects.emplace_back(ref, std::move(body));
}

// Expects ascending numbers: 3, 4, 5, 9 gives the runs (3, 3) and (9, 1).
std::vector<PdfUpdate::Run> PdfUpdate::runs(const std::vector<std::int64_t> &numbers) {
  std::vector<Run> out;
  for (const std::int64_t number : numbers) {
    if (!out.empty() && number == out.back().start + out.back().count) {
      ++out.back().count;
    } else {
      out.push_back({number, 1});
    }
  }
  return out;
}

PdfUpdate::Finished PdfUpdate::finish(BytesView base) const {
  const bool asStream = reader.lastSectionIsStream();
  // The highest number written is the last one taken, or the cross-reference stream's after it.
  if (nextNumber > kMaxObjectNumber + (asStream ? 0 : 1)) throw numbersExhausted();
  const PdfDict entries = trailerEntries(reader, strictId);

  Finished finished;
  Bytes &out = finished.bytes;
  // The first object must start on a line of its own. The added LF counts in the offsets: after a
  // base of 1000 bytes without a line end, the object starts at 1001.
  if (!base.empty() && base.back() != '\n' && base.back() != '\r') out.push_back('\n');
  const auto offset = [&] { return static_cast<std::int64_t>(base.size() + out.size()); };
  const auto emit = [&](bool first) {
    for (const auto &[ref, body] : objects) {
      if (writeFirst.contains(ref.num) != first) continue;
      const std::int64_t start = offset();
      const std::size_t bodyStart = writeObject(out, ref, body);
      finished.objects.push_back({ref, start, static_cast<std::int64_t>(base.size() + bodyStart)});
    }
  };
  // Objects named in `writeFirst` come ahead of the rest; within each group the order of adding is
  // kept.
  emit(true);
  emit(false);

  std::vector<Written> sorted = finished.objects;
  const std::int64_t xrefOffset = offset();
  // The stream must list itself, so its row is added before it is written, at the offset where it
  // is about to start. It takes number `nextNumber`: if that is 12, Size becomes 13, while a table
  // uses no number and has Size 12.
  if (asStream) sorted.push_back({{nextNumber, 0}, xrefOffset, 0});
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const Written &a, const Written &b) { return a.ref.num < b.ref.num; });
  if (asStream) {
    writeStream(out, sorted, nextNumber, xrefOffset, entries);
  } else {
    writeTable(out, sorted, nextNumber, entries);
  }
  append(out, "startxref\n" + std::to_string(xrefOffset) + "\n%%EOF\n");
  return finished;
}
