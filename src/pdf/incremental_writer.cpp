#include "pdf/incremental_writer.h"

#include "pdf/pdf_writer.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

constexpr std::int64_t kFourByteOffsetLimit = std::int64_t{1} << 32;

void append(Bytes &out, std::string_view text) { out.insert(out.end(), text.begin(), text.end()); }

void appendBigEndian(Bytes &out, std::uint64_t value, int width) {
  for (int shift = (width - 1) * 8; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

} // namespace

namespace PdfIncremental {

std::string pdfDate(PdfDate date) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(date);
  std::tm local{};
  localtime_r(&seconds, &local);
  const long offset = local.tm_gmtoff;
  const long minutes = std::labs(offset) / 60;
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "D:%04d%02d%02d%02d%02d%02d%c%02ld'%02ld'", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, offset < 0 ? '-' : '+',
                minutes / 60, minutes % 60);
  return buffer;
}

} // namespace PdfIncremental

void PdfUpdate::add(PdfRef ref, Bytes body) {
  std::erase_if(objects, [&](const auto &object) { return object.first == ref; });
  objects.emplace_back(ref, std::move(body));
}

std::size_t PdfUpdate::headerLength(bool leadingNewline, PdfRef ref) {
  return std::to_string(ref.num).size() + 1 + std::to_string(ref.gen).size() + 4 + 1 + (leadingNewline ? 1 : 0);
}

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

void PdfUpdate::writeObject(Bytes &out, PdfRef ref, BytesView body) {
  append(out, std::to_string(ref.num) + " " + std::to_string(ref.gen) + " obj\n");
  out.insert(out.end(), body.begin(), body.end());
  append(out, "\nendobj\n");
}

PdfDict PdfUpdate::trailerEntries(PdfReader &reader, bool strictId) {
  PdfDict entries;
  const PdfDict &old = reader.trailer();
  if (const auto *root = old.get("Root")) entries.set("Root", *root);
  if (const auto *info = old.get("Info"); info && !info->isNull()) entries.set("Info", *info);
  if (const auto *id = old.get("ID")) {
    try {
      PdfObject resolved = reader.resolve(*id);
      if (resolved.asArray()) entries.set("ID", std::move(resolved));
    } catch (const PdfSyntaxError &) {
      if (strictId) throw;
      // The update then simply carries no identifier.
    }
  }
  entries.set("Prev", reader.startxref());
  return entries;
}

void PdfUpdate::writeSection(Bytes &out, std::size_t baseLength, std::vector<Written> written, std::int64_t nextNumber,
                             const PdfDict &trailerEntries, bool asStream) {
  const auto byNumber = [](const Written &a, const Written &b) { return a.ref.num < b.ref.num; };
  const auto numbers = [&] {
    std::vector<std::int64_t> list;
    for (const auto &object : written) list.push_back(object.ref.num);
    return list;
  };
  const auto xrefOffset = static_cast<std::int64_t>(baseLength + out.size());
  if (!asStream) {
    std::stable_sort(written.begin(), written.end(), byNumber);
    append(out, "xref\n");
    std::size_t next = 0;
    for (const Run &run : runs(numbers())) {
      append(out, std::to_string(run.start) + " " + std::to_string(run.count) + "\n");
      for (std::int64_t i = 0; i < run.count; ++i, ++next) {
        char entry[64];
        std::snprintf(entry, sizeof entry, "%010lld %05lld n\r\n", static_cast<long long>(written[next].offset),
                      static_cast<long long>(written[next].ref.gen));
        append(out, entry);
      }
    }
    PdfDict trailer{{"Size", nextNumber}};
    trailer.entries.insert(trailer.entries.end(), trailerEntries.entries.begin(), trailerEntries.entries.end());
    append(out, "trailer\n");
    PdfWriter::write(PdfObject(std::move(trailer)), out);
    append(out, "\n");
  } else {
    const std::int64_t streamNumber = nextNumber++;
    written.push_back({{streamNumber, 0}, xrefOffset});
    std::stable_sort(written.begin(), written.end(), byNumber);
    const int width = xrefOffset < kFourByteOffsetLimit ? 4 : 8;
    Bytes rows;
    for (const auto &object : written) {
      rows.push_back(1);
      appendBigEndian(rows, static_cast<std::uint64_t>(object.offset), width);
      appendBigEndian(rows, static_cast<std::uint64_t>(object.ref.gen), 2);
    }
    PdfArray index;
    for (const Run &run : runs(numbers())) {
      index.emplace_back(run.start);
      index.emplace_back(run.count);
    }
    PdfDict dict{{"Type", PdfObject::name("XRef")},
                 {"Size", nextNumber},
                 {"Index", std::move(index)},
                 {"W", PdfArray{1, width, 2}}};
    dict.entries.insert(dict.entries.end(), trailerEntries.entries.begin(), trailerEntries.entries.end());
    writeObject(out, {streamNumber, 0}, PdfWriter::streamObject(std::move(dict), rows));
  }
  append(out, "startxref\n" + std::to_string(xrefOffset) + "\n%%EOF\n");
}

PdfUpdate::Finished PdfUpdate::finish(BytesView base) {
  Bytes out;
  if (!base.empty() && base.back() != '\n' && base.back() != '\r') out.push_back('\n');
  const std::size_t prefix = out.size();
  std::vector<Written> written;
  const auto emit = [&](bool first) {
    for (const auto &[ref, body] : objects) {
      if (writeFirst.contains(ref.num) != first) continue;
      written.push_back({ref, static_cast<std::int64_t>(base.size() + out.size())});
      writeObject(out, ref, body);
    }
  };
  emit(true);
  emit(false);
  writeSection(out, base.size(), std::move(written), nextNumber, trailerEntries(reader, false),
               reader.lastSectionIsStream());
  return {std::move(out), base.size() + prefix};
}
