/*
 * Opens a PDF from its end: the constructor finds the last `startxref` and follows the `/Prev`
 * chain from the newest cross-reference section to the oldest, filling `entries_` and `trailer_`
 * so that the first value found wins. Objects are loaded later, on request: `object` looks up the
 * entry, reads it from the file or from an object stream, and caches the result. `resolve` leads
 * back into `object` from stream lengths, filters and page attributes, so loading is re-entrant
 * and `loading_` breaks cycles. `pages` flattens the page tree on top of this and hands inherited
 * attributes down.
 */
#include "pdf/pdf_reader.h"

#include "pdf/flate.h"
#include "pdf/pdf_parser.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace {

// Only the end of the file is searched for `startxref`.
constexpr std::size_t kStartxrefWindow = 65536;
constexpr std::string_view kStartxref = "startxref";
constexpr std::int64_t kMaxSubsectionCount = 9'999'999;
// A field is collected in a 64-bit integer, which holds eight bytes.
constexpr int kMaxFieldWidth = 8;
// Objects whose loading needs other objects (an indirect `/Length`, an object stream) nest at most
// this deep, so a crafted chain cannot exhaust the stack.
constexpr std::size_t kMaxLoadingDepth = 200;
// Used for a page when neither it nor a node above it gives a usable `/MediaBox`.
constexpr std::array<double, 4> kDefaultMediaBox{0, 0, 612, 792};
// `/Rotate` is a multiple of 90 degrees; anything else leaves the page unrotated.
constexpr std::int64_t kRightAngle = 90;
constexpr std::int64_t kFullTurn = 360;
constexpr std::string_view kTrailerKeys[] = {"Size", "Root", "Info", "ID", "Encrypt"};

// Follows no reference, so it loads nothing and can be used while the cross-reference table is
// still being built.
std::optional<std::int64_t> intEntry(const PdfDict &dict, std::string_view key) {
  const auto *value = dict.get(key);
  return value ? value->intValue() : std::nullopt;
}

// Signed overflow is undefined behavior in C++, and the operands come from the file, so sums and
// products are checked before use.
std::optional<std::int64_t> checkedAdd(std::int64_t a, std::int64_t b) {
  std::int64_t sum = 0;
  if (__builtin_add_overflow(a, b, &sum)) return std::nullopt;
  return sum;
}

std::optional<std::int64_t> checkedMultiply(std::int64_t a, std::int64_t b) {
  std::int64_t product = 0;
  if (__builtin_mul_overflow(a, b, &product)) return std::nullopt;
  return product;
}

// Picks the neighbor closest to left + up - upLeft, with ties going to left, then up. For left 10,
// up 20 and upLeft 12 the estimate is 18, the distances are 8, 2 and 6, and the result is 20.
std::uint8_t paeth(int left, int up, int upLeft) {
  const int p = left + up - upLeft;
  const int toLeft = std::abs(p - left), toUp = std::abs(p - up), toUpLeft = std::abs(p - upLeft);
  if (toLeft <= toUp && toLeft <= toUpLeft) return static_cast<std::uint8_t>(left);
  return static_cast<std::uint8_t>(toUp <= toUpLeft ? up : upLeft);
}

// Clears the cycle guard for one object number on every way out of its loading.
class LoadingGuard {
public:
  // `num` must not be in the set yet, which `object` checks first. Otherwise an inner guard would
  // clear the mark of the outer load.
  LoadingGuard(std::unordered_set<std::int64_t> &loading, std::int64_t num) : loading_(loading), num_(num) {
    loading_.insert(num);
  }
  ~LoadingGuard() { loading_.erase(num_); }
  LoadingGuard(const LoadingGuard &) = delete;
  LoadingGuard &operator=(const LoadingGuard &) = delete;

private:
  std::unordered_set<std::int64_t> &loading_;
  std::int64_t num_;
};

} // namespace

// Shared by the whole recursion: the nodes already seen, and the pages in the order the walk
// reaches them.
struct PdfReader::Walk {
  std::unordered_set<PdfRef> visited;
  std::vector<Page> pages;
};

// The page attributes a page-tree node passes down to its kids (ISO 32000-1, 7.7.3.4).
struct PdfReader::Inherited {
  std::optional<std::array<double, 4>> mediaBox;
  std::optional<std::array<double, 4>> cropBox;
  std::optional<PdfObject> resources;
  int rotate = 0;
};

PdfReader::PdfReader(BytesView bytes) : bytes_(bytes) {
  startxref_ = findStartxref(bytes_);
  std::unordered_set<std::int64_t> visited;
  std::int64_t offset = startxref_;
  for (int section = 0; section < kMaxSections; ++section) {
    // An offset outside the file or one seen before ends the chain without an error, so a `/Prev`
    // loop stops here. What has been read so far stays in use, provided it includes a `/Root`.
    if (offset < 0 || offset >= static_cast<std::int64_t>(bytes_.size()) || !visited.insert(offset).second) break;
    const auto [dict, isStream] = readSection(offset);
    if (section == 0) lastSectionIsStream_ = isStream;
    for (const auto key : kTrailerKeys) {
      const auto *value = dict.get(key);
      // Newer sections are read first, so an older one only fills in keys that are still absent.
      if (value && !trailer_.get(key)) trailer_.set(key, *value);
    }
    const auto prev = intEntry(dict, "Prev");
    if (!prev) break;
    offset = *prev;
  }
  if (!trailer_.get("Root")) throw PdfSyntaxError("no /Root");
}

std::int64_t PdfReader::findStartxref(BytesView bytes) {
  // Without this check the unsigned subtraction below would wrap around for a very short file.
  if (bytes.size() >= kStartxref.size()) {
    const std::string_view text = asText(bytes);
    const std::size_t lowest = bytes.size() > kStartxrefWindow ? bytes.size() - kStartxrefWindow : 0;
    // Runs backwards so that the last `startxref` is found first. The exit test sits before the
    // decrement because `at` is unsigned and would wrap below 0.
    for (std::size_t at = bytes.size() - kStartxref.size();; --at) {
      if (text.compare(at, kStartxref.size(), kStartxref) == 0) {
        PdfParser parser(bytes, at + kStartxref.size());
        return parser.integer();
      }
      if (at == lowest) break;
    }
  }
  throw PdfSyntaxError("no startxref");
}

// `try_emplace` keeps an existing entry, so the newest section decides, and a Free entry there
// also hides an older offset. The limit applies to new numbers; a repeated one still passes when
// the table is full.
void PdfReader::storeEntry(std::int64_t num, Entry entry) {
  if (entries_.size() >= kMaxObjects && !entries_.contains(num)) throw PdfSyntaxError("too many objects");
  entries_.try_emplace(num, entry);
}

std::pair<PdfDict, bool> PdfReader::readSection(std::int64_t offset) {
  PdfParser parser(bytes_, static_cast<std::size_t>(offset));
  // Whatever does not begin with `xref` is tried as a cross-reference stream, read again from the
  // same offset.
  if (parser.word() != "xref") return {readXrefStream(offset), true};
  for (;;) {
    // The word read next may be the first number of a subsection, so the position is kept to give
    // it back.
    const std::size_t before = parser.pos;
    if (parser.word() == "trailer") {
      PdfObject trailer = parser.object();
      const auto *dict = trailer.dictOrStreamDict();
      if (!dict) throw PdfSyntaxError("bad trailer");
      if (const auto xrefStm = intEntry(*dict, "XRefStm")) {
        try {
          // Just the entries are taken from this stream. Its dictionary is dropped, so the
          // section's trailer keys come from the table's own trailer.
          readXrefStream(*xrefStm);
        } catch (const PdfSyntaxError &) {
          // A hybrid file's stream only adds entries; the table alone is still a usable section.
        }
      }
      return {*dict, false};
    }
    parser.pos = before;
    readClassicEntries(parser);
  }
}

// Reads one subsection: a header `3 2` is followed by two entries, for objects 3 and 4. Entries
// are read word by word, so their exact spacing does not matter.
void PdfReader::readClassicEntries(PdfParser &parser) {
  const std::int64_t first = parser.integer();
  const std::int64_t count = parser.integer();
  // Checking first + count once makes each first + index in the loop free of overflow.
  if (first < 0 || count < 0 || count > kMaxSubsectionCount || !checkedAdd(first, count))
    throw PdfSyntaxError("bad xref subsection");
  for (std::int64_t index = 0; index < count; ++index) {
    const std::int64_t offset = parser.integer();
    const std::int64_t gen = parser.integer();
    parser.skipWhite();
    const std::string type = parser.word();
    if (type == "n") {
      storeEntry(first + index, Offset{offset, gen});
    } else if (type == "f") {
      storeEntry(first + index, Free{});
    } else {
      throw PdfSyntaxError("bad xref entry");
    }
  }
}

PdfDict PdfReader::readXrefStream(std::int64_t offset) {
  auto [ref, obj] = parseIndirect(offset);
  const auto *stream = obj.asStream();
  const auto *type = stream ? stream->dict.get("Type") : nullptr;
  if (!type || !type->isName("XRef")) throw PdfSyntaxError("no xref at " + std::to_string(offset));
  // `decode` may resolve references, and at this point it can find just the objects whose entries
  // are already stored.
  const Bytes data = decode(stream->dict, stream->data);

  std::vector<std::int64_t> widths;
  if (const auto *w = stream->dict.get("W"); w && w->asArray())
    for (const auto &item : *w->asArray())
      if (const auto width = item.intValue()) widths.push_back(*width);
  if (widths.size() != 3 ||
      std::any_of(widths.begin(), widths.end(), [](auto w) { return w < 0 || w > kMaxFieldWidth; }))
    throw PdfSyntaxError("bad /W");

  std::vector<std::int64_t> index;
  if (const auto *list = stream->dict.get("Index"); list && list->asArray()) {
    for (const auto &item : *list->asArray())
      if (const auto value = item.intValue()) index.push_back(*value);
  } else {
    // Without `/Index` the rows describe one range that starts at object 0 and has `/Size`
    // members.
    index = {0, intEntry(stream->dict, "Size").value_or(0)};
  }

  const auto rowLength = static_cast<std::size_t>(widths[0] + widths[1] + widths[2]);
  // With empty rows the test against the data size would never stop the loop below, whatever count
  // the file claims.
  if (rowLength == 0) return stream->dict;
  std::size_t row = 0;
  // Big-endian: the bytes 01 2C give 300. A width of 0 reads nothing and gives 0. The caller must
  // have checked that the row lies inside `data`.
  const auto field = [&](std::size_t at, std::int64_t width) {
    std::uint64_t value = 0;
    for (std::int64_t i = 0; i < width; ++i) value = value << 8 | data[at + i];
    return static_cast<std::int64_t>(value);
  };
  // `index` holds pairs of first number and count, and an odd last value is ignored. `row` runs on
  // across the pairs because their rows lie back to back in `data`.
  for (std::size_t pair = 0; pair + 1 < index.size(); pair += 2) {
    for (std::int64_t position = 0; position < index[pair + 1]; ++position, ++row) {
      // The data, not the claimed count, bounds the work: the first incomplete row ends the
      // reading and the entries stored so far remain.
      if ((row + 1) * rowLength > data.size()) return stream->dict;
      const std::size_t at = row * rowLength;
      // With widths 1 2 1 the row 01 01 2C 00 is kind 1, offset 300, generation 0. If the kind has
      // no column, each row counts as kind 1. Rows of a kind above 2 are passed over.
      const std::int64_t kind = widths[0] == 0 ? 1 : field(at, widths[0]);
      const std::int64_t second = field(at + widths[0], widths[1]);
      const std::int64_t third = field(at + widths[0] + widths[1], widths[2]);
      const auto num = checkedAdd(index[pair], position);
      if (!num) continue;
      if (kind == 0) storeEntry(*num, Free{});
      if (kind == 1) storeEntry(*num, Offset{second, third});
      if (kind == 2) storeEntry(*num, Compressed{second, third});
    }
  }
  return stream->dict;
}

// Reads `n g obj` and the object behind it. The reference comes from the file, not from the
// caller, so that `load` can tell when an offset leads to a different object.
std::pair<PdfRef, PdfObject> PdfReader::parseIndirect(std::int64_t offset) {
  const auto noObject = [&] { return PdfSyntaxError("no object at " + std::to_string(offset)); };
  if (offset < 0 || offset > static_cast<std::int64_t>(bytes_.size())) throw noObject();
  PdfParser parser(bytes_, static_cast<std::size_t>(offset));
  const auto num = PdfParser::parseInteger(parser.word());
  const auto gen = PdfParser::parseInteger(parser.word());
  if (!num || !gen || parser.word() != "obj") throw noObject();
  const PdfRef ref{*num, *gen};
  PdfObject obj = parser.object();
  const auto *dict = obj.asDict();
  // For a plain dictionary the extra word is consumed too, which has no effect because the parser
  // is local.
  if (!dict || parser.word() != "stream") return {ref, std::move(obj)};

  std::size_t start = parser.pos;
  // Skips one line end after `stream`: CR LF, LF or a lone CR. `skipWhite` would be wrong here,
  // since the data may itself begin with white-space bytes.
  if (start < bytes_.size() && bytes_[start] == 0x0D) ++start;
  if (start < bytes_.size() && bytes_[start] == 0x0A) ++start;
  Bytes data = streamData(*dict, start);
  return {ref, PdfStream{*dict, std::move(data)}};
}

Bytes PdfReader::streamData(const PdfDict &dict, std::size_t start) {
  std::optional<std::int64_t> length;
  try {
    const auto *entry = dict.get("Length");
    // `/Length` may be a reference, so this can load another object in the middle of the current
    // one. If it leads back to an object being loaded, the result is null and the search below
    // takes over.
    length = resolve(entry ? *entry : PdfObject()).intValue();
  } catch (const PdfSyntaxError &) {
    // A broken `/Length` is common; the search for `endstream` below recovers from it.
  }
  // `start` is at most the file size, so the subtraction cannot wrap.
  if (length && *length >= 0 && *length < static_cast<std::int64_t>(bytes_.size() - start)) {
    // The length is believed only if `endstream` is the next word after that many bytes.
    PdfParser check(bytes_, start + static_cast<std::size_t>(*length));
    if (check.word() == "endstream") return Bytes(bytes_.begin() + start, bytes_.begin() + start + *length);
  }
  const auto end = search("endstream", start);
  if (!end) throw PdfSyntaxError("no endstream");
  std::size_t stop = *end;
  // The line end before `endstream` is not part of the data. LF is tested before CR so that a CR
  // LF pair goes as a whole.
  if (stop > start && bytes_[stop - 1] == 0x0A) --stop;
  if (stop > start && bytes_[stop - 1] == 0x0D) --stop;
  return Bytes(bytes_.begin() + start, bytes_.begin() + stop);
}

PdfObject PdfReader::object(std::int64_t num) {
  if (const auto cached = cache_.find(num); cached != cache_.end()) return cached->second;
  const auto entry = entries_.find(num);
  // An unknown number and an object already being loaded both read as null. Neither null is
  // cached: the outer load still stores the real value, and an unknown number may get an entry
  // from a later section.
  if (entry == entries_.end() || loading_.contains(num)) return {};
  // Each load in progress holds one number in `loading_`, so its size is the current nesting
  // depth.
  if (loading_.size() >= kMaxLoadingDepth) throw PdfSyntaxError("object " + std::to_string(num) + " nested too deep");
  PdfObject result;
  {
    // The guard's scope ends before the result is cached. If `load` throws, the mark is removed,
    // nothing is cached, and a later request tries again.
    LoadingGuard guard(loading_, num);
    result = load(num, entry->second);
  }
  return cache_.emplace(num, std::move(result)).first->second;
}

PdfObject PdfReader::load(std::int64_t num, const Entry &entry) {
  if (const auto *compressed = std::get_if<Compressed>(&entry)) return compressedObject(num, compressed->stream);
  const auto *direct = std::get_if<Offset>(&entry);
  // What remains is a Free entry, which reads as null.
  if (!direct) return {};
  const auto attempt = [&](std::int64_t offset) -> std::optional<PdfObject> {
    try {
      auto [ref, obj] = parseIndirect(offset);
      // The number must match, or a wrong offset that happens to hit another object would return
      // that one. The generation is not compared.
      if (ref.num == num) return std::move(obj);
    } catch (const PdfSyntaxError &) {
      // A wrong offset is recovered by the scan below.
    }
    return std::nullopt;
  };
  if (auto obj = attempt(direct->offset)) return std::move(*obj);
  // The scan looks for both the number and the generation from the entry, and its hit goes through
  // the same check as the first offset.
  if (const auto hit = scan(num, direct->gen)) {
    if (auto obj = attempt(static_cast<std::int64_t>(*hit))) return std::move(*obj);
  }
  throw PdfSyntaxError("object " + std::to_string(num) + " not found");
}

std::optional<std::size_t> PdfReader::search(std::string_view pattern, std::size_t from) const {
  if (pattern.empty() || from > bytes_.size()) return std::nullopt;
  const auto at = asText(bytes_).find(pattern, from);
  if (at == std::string_view::npos) return std::nullopt;
  return at;
}

namespace {

bool isDigit(std::uint8_t byte) { return byte >= '0' && byte <= '9'; }

// The decimal number written in [start, end) when it is written the way std::to_string writes it.
std::optional<std::int64_t> canonicalNumber(BytesView bytes, std::size_t start, std::size_t end) {
  // Leading zeros are refused, so `007` does not count as object 7, while a single `0` is
  // accepted.
  if (start == end || (end - start > 1 && bytes[start] == '0')) return std::nullopt;
  return PdfParser::parseInteger(asText(bytes.subspan(start, end - start)));
}

} // namespace

std::optional<std::size_t> PdfReader::scan(std::int64_t num, std::int64_t gen) const {
  if (num < 0 || gen < 0) {
    // Never seen in real files; the index below only knows unsigned numbers.
    const std::string pattern = std::to_string(num) + " " + std::to_string(gen) + " obj";
    // The digit check matters because `-1 0 obj` style patterns are matched as plain text; the
    // last hit wins, as in the index below.
    std::optional<std::size_t> last;
    for (auto hit = search(pattern, 0); hit; hit = search(pattern, *hit + 1))
      if (*hit == 0 || !isDigit(bytes_[*hit - 1])) last = hit;
    return last;
  }
  // One pass finds every `n g obj` (n without a digit before it), the last one per object winning, so
  // that a file with many wrong offsets costs one pass instead of one per object.
  if (!definitions_) {
    // Set before it is filled, so a file without a single definition is not searched again on the
    // next call.
    definitions_.emplace();
    const std::string_view text = asText(bytes_);
    // ` obj` does not match inside ` endobj`. From each hit the loop walks backwards over the
    // generation, one space and the number. For `7 0 obj` at offset 100 the hit is at 103,
    // `genStart` is 102 and `numStart` is 100.
    for (std::size_t at = text.find(" obj"); at != std::string_view::npos; at = text.find(" obj", at + 1)) {
      std::size_t genStart = at;
      while (genStart > 0 && isDigit(bytes_[genStart - 1])) --genStart;
      // Needs at least one digit for the generation and exactly a space before it; below position
      // 2 there is no room for a number and that space.
      if (genStart == at || genStart < 2 || bytes_[genStart - 1] != ' ') continue;
      std::size_t numStart = genStart - 1;
      while (numStart > 0 && isDigit(bytes_[numStart - 1])) --numStart;
      const auto number = canonicalNumber(bytes_, numStart, genStart - 1);
      const auto generation = canonicalNumber(bytes_, genStart, at);
      if (number && generation) definitions_->insert_or_assign(PdfRef{*number, *generation}, numStart);
    }
  }
  const auto found = definitions_->find(PdfRef{num, gen});
  if (found == definitions_->end()) return std::nullopt;
  return found->second;
}

// The counter belongs to the caller, so one limit can cover several calls. The lookup that reaches
// `kMaxLookups` throws even if it produced a direct object. Only the object number is used; the
// generation in the reference plays no part.
PdfObject PdfReader::resolveLimited(const PdfObject &obj, int &lookups) {
  PdfObject current = obj;
  while (const auto *ref = current.asRef()) {
    if (lookups >= kMaxLookups) throw PdfSyntaxError("reference loop");
    ++lookups;
    current = object(ref->num);
    if (lookups == kMaxLookups) throw PdfSyntaxError("reference loop");
  }
  return current;
}

PdfObject PdfReader::resolve(const PdfObject &obj) {
  int lookups = 0;
  return resolveLimited(obj, lookups);
}

// Undoes the filters in the order listed. Without `/Filter` the result is a plain copy of the
// data.
Bytes PdfReader::decode(const PdfDict &dict, BytesView data) {
  const auto entry = [&](std::string_view key) {
    const auto *value = dict.get(key);
    return resolve(value ? *value : PdfObject());
  };
  std::vector<std::string> filters;
  const PdfObject filter = entry("Filter");
  if (const auto *name = filter.asName()) {
    filters.push_back(*name);
  } else if (const auto *list = filter.asArray()) {
    for (const auto &item : *list) {
      const PdfObject resolved = resolve(item);
      // An item that is not a name becomes an empty string, which the loop below rejects as
      // unsupported instead of skipping a filter unnoticed.
      filters.push_back(resolved.asName() ? *resolved.asName() : std::string());
    }
  }
  PdfObject parms = entry("DecodeParms");
  if (const auto *list = parms.asArray()) parms = list->empty() ? PdfObject() : resolve(list->front());
  const PdfDict *parmsDict = parms.dictOrStreamDict();

  Bytes out(data.begin(), data.end());
  for (const auto &name : filters) {
    if (name != "FlateDecode" && name != "Fl") throw PdfSyntaxError("unsupported filter " + name);
    out = Flate::inflate(out);
    if (parmsDict) out = unpredict(std::move(out), *parmsDict);
  }
  return out;
}

// Undoes the PNG row filters. Without a predictor, or with 1, the data passes through. Values of
// 10 and above are all treated alike, because each row names its own filter in its first byte.
Bytes PdfReader::unpredict(Bytes bytes, const PdfDict &parms) {
  const auto predictor = intEntry(parms, "Predictor");
  if (!predictor || *predictor == 1) return bytes;
  if (*predictor < 10) throw PdfSyntaxError("unsupported predictor " + std::to_string(*predictor));
  const std::int64_t columns = intEntry(parms, "Columns").value_or(1);
  const std::int64_t colors = intEntry(parms, "Colors").value_or(1);
  const std::int64_t bits = intEntry(parms, "BitsPerComponent").value_or(8);
  const auto pixelBits = checkedMultiply(colors, bits);
  const auto rowBits = pixelBits ? checkedMultiply(columns, *pixelBits) : std::nullopt;
  // The margin of 7 keeps the rounding up to whole bytes below from overflowing.
  if (!rowBits || *rowBits <= 0 || *rowBits > std::numeric_limits<std::int64_t>::max() - 7)
    throw PdfSyntaxError("bad predictor parameters");
  // The distance in bytes to the matching byte of the pixel on the left: 3 for three 8-bit colors,
  // and 1 for pixels smaller than a byte.
  const auto bpp = static_cast<std::size_t>(*pixelBits >= 8 ? *pixelBits / 8 : 1);
  // A partly used last byte counts in full: 5 columns of 4 bits are 20 bits, so 3 bytes.
  const auto rowLength = static_cast<std::uint64_t>((*rowBits + 7) / 8);
  // Not even one full row with its filter byte fits, so the result is empty.
  if (rowLength >= bytes.size()) return {};

  Bytes out;
  out.reserve(bytes.size());
  std::size_t previous = 0; // start of the previous decoded row in `out`
  bool first = true;
  // `at` does not pass the end, so the subtraction cannot wrap. An incomplete last row is dropped.
  for (std::size_t at = 0; bytes.size() - at >= 1 + rowLength; at += 1 + rowLength) {
    const std::uint8_t type = bytes[at];
    if (type > 4) throw PdfSyntaxError("bad PNG row filter");
    const std::size_t start = out.size();
    for (std::size_t j = 0; j < rowLength; ++j) {
      // Predictions use decoded bytes from `out`, not the filtered input. Neighbors beyond the
      // left edge or above the first row count as 0.
      const int left = j >= bpp ? out[start + j - bpp] : 0;
      const int up = first ? 0 : out[previous + j];
      const int upLeft = !first && j >= bpp ? out[previous + j - bpp] : 0;
      int predicted = 0;
      switch (type) {
      case 1: predicted = left; break;
      case 2: predicted = up; break;
      case 3: predicted = (left + up) / 2; break;
      case 4: predicted = paeth(left, up, upLeft); break;
      default: break;
      }
      // The sum wraps modulo 256: 250 plus a prediction of 10 gives 4.
      out.push_back(static_cast<std::uint8_t>(bytes[at + 1 + j] + predicted));
    }
    previous = start;
    first = false;
  }
  return out;
}

// Decodes an object stream on its first use and keeps the data with an index of its members. The
// stream is itself loaded through `object`; if that load is already in progress it yields null,
// which ends in the error below.
PdfObject PdfReader::compressedObject(std::int64_t num, std::int64_t streamNum) {
  auto loaded = objectStreams_.find(streamNum);
  if (loaded == objectStreams_.end()) {
    const PdfObject obj = object(streamNum);
    const auto *stream = obj.asStream();
    const auto count = stream ? intEntry(stream->dict, "N") : std::nullopt;
    const auto first = stream ? intEntry(stream->dict, "First") : std::nullopt;
    if (!count || !first) throw PdfSyntaxError("bad object stream " + std::to_string(streamNum));
    ObjectStream parsed{decode(stream->dict, stream->data), *first, {}};
    PdfParser parser(parsed.data);
    for (std::int64_t i = 0; i < *count; ++i) {
      // Read in a statement of its own because the number must be consumed before the offset, and
      // C++ does not fix the order in which arguments are evaluated.
      const std::int64_t number = parser.integer();
      parsed.offsets.insert_or_assign(number, parser.integer()); // a later duplicate wins
    }
    // Stored after the whole header has been read, so a stream that fails halfway leaves no
    // partial index behind.
    loaded = objectStreams_.emplace(streamNum, std::move(parsed)).first;
  }
  // Members are parsed on request: many offsets into one large stream must not cost a parse each.
  const ObjectStream &stream = loaded->second;
  const auto found = stream.offsets.find(num);
  if (found == stream.offsets.end()) return {};
  // Offsets count from `/First`: with a header `11 0 12 25` and `/First` 10, object 12 begins at
  // byte 35 of the decoded data.
  const auto at = checkedAdd(stream.first, found->second);
  if (!at || *at < 0 || *at > static_cast<std::int64_t>(stream.data.size())) return {};
  try {
    return PdfParser(stream.data, static_cast<std::size_t>(*at)).object();
  } catch (const PdfSyntaxError &) {
    return {}; // one broken member leaves the others of the stream readable
  }
}

std::vector<PdfReader::Page> PdfReader::pages() {
  const auto *rootEntry = trailer_.get("Root");
  const PdfObject root = resolve(rootEntry ? *rootEntry : PdfObject());
  const auto *catalog = root.dictOrStreamDict();
  const auto *tree = catalog ? catalog->get("Pages") : nullptr;
  if (!tree) throw PdfSyntaxError("no page tree");
  Walk walk;
  // The tree entry is passed on unresolved because `walkPages` needs the reference itself to
  // recognize nodes it has visited.
  walkPages(PdfObject(*tree), walk, 0, Inherited());
  return std::move(walk.pages);
}

void PdfReader::walkPages(const PdfObject &node, Walk &walk, int depth, const Inherited &inherited) {
  const auto *ref = node.asRef();
  if (depth >= kMaxPageTreeDepth || !ref) throw PdfSyntaxError("page tree node is not a reference");
  // A node seen before is skipped silently. This ends cycles in `/Kids` and makes a page that is
  // listed twice appear once.
  if (!walk.visited.insert(*ref).second) return;
  const PdfObject resolved = resolve(node);
  const auto *dict = resolved.dictOrStreamDict();
  if (!dict) return;
  // Each node works on its own copy, so what it sets reaches its kids but not its siblings.
  Inherited here = inherited;
  // Unlike the two attributes below, a PdfSyntaxError from reading this box ends the whole walk.
  if (const auto box = rectangle(dict->get("MediaBox"))) here.mediaBox = box;
  // Replaces the parent's resources as a whole, without merging, and keeps a reference unresolved.
  if (const auto *resources = dict->get("Resources")) here.resources = *resources;
  // Both only place the stamp: an unreadable one leaves the page with what its parent gave.
  const auto unlessUnreadable = [](const auto &read) {
    try {
      read();
    } catch (const PdfSyntaxError &) {
    }
  };
  unlessUnreadable([&] {
    if (const auto box = rectangle(dict->get("CropBox"))) here.cropBox = box;
  });
  unlessUnreadable([&] {
    if (const auto *rotate = dict->get("Rotate")) here.rotate = rotation(*rotate);
  });

  const auto *type = dict->get("Type");
  const auto *kidsEntry = dict->get("Kids");
  // `/Type /Page` makes the node a page even if it has `/Kids`. For any other type, or none, an
  // array in `/Kids` makes it a branch and its absence makes it a page.
  const PdfObject kids = type && type->isName("Page") ? PdfObject() : resolve(kidsEntry ? *kidsEntry : PdfObject());
  if (!kids.asArray()) {
    walk.pages.push_back(
        {*ref, *dict, here.mediaBox.value_or(kDefaultMediaBox), here.resources, here.cropBox, here.rotate});
    return;
  }
  for (const auto &kid : *kids.asArray()) walkPages(kid, walk, depth + 1, here);
}

int PdfReader::rotation(const PdfObject &obj) {
  const auto degrees = resolve(obj).intValue();
  if (!degrees || *degrees % kRightAngle != 0) return 0;
  // `%` keeps the sign of a negative value, so a full turn is added and reduced again: -90 becomes
  // 270 and 450 becomes 90.
  return static_cast<int>((*degrees % kFullTurn + kFullTurn) % kFullTurn);
}

// Accepts two opposite corners in either order: `[612 792 0 0]` gives 0, 0, 612, 792. Items that
// are not numbers are left out, and exactly four numbers must remain.
std::optional<std::array<double, 4>> PdfReader::rectangle(const PdfObject *obj) {
  if (!obj) return std::nullopt;
  const PdfObject resolved = resolve(*obj);
  const auto *items = resolved.asArray();
  if (!items) return std::nullopt;
  std::vector<double> numbers;
  for (const auto &item : *items)
    if (const auto value = resolve(item).number()) numbers.push_back(*value);
  if (numbers.size() != 4) return std::nullopt;
  return std::array<double, 4>{std::min(numbers[0], numbers[2]), std::min(numbers[1], numbers[3]),
                               std::max(numbers[0], numbers[2]), std::max(numbers[1], numbers[3])};
}

// Takes the larger of `/Size` and the number after the highest entry, since `/Size` may be too
// small: with `/Size` 10 and a highest entry of 12 the result is 13. Free entries count too, and
// the result is at least 1.
std::int64_t PdfReader::nextObjectNumber() const {
  std::int64_t highest = 0;
  for (const auto &[num, entry] : entries_) highest = std::max(highest, num);
  const std::int64_t afterHighest = highest < std::numeric_limits<std::int64_t>::max() ? highest + 1 : highest;
  const auto size = intEntry(trailer_, "Size").value_or(0);
  return std::max({size, afterHighest, std::int64_t{1}});
}

// The crop box clipped to the media box: a crop of -10, 20, 300, 800 on 0, 0, 612, 792 gives 0,
// 20, 300, 792.
std::array<double, 4> PdfReader::Page::visibleBox() const {
  if (!cropBox) return mediaBox;
  const std::array<double, 4> clipped{std::max((*cropBox)[0], mediaBox[0]), std::max((*cropBox)[1], mediaBox[1]),
                                      std::min((*cropBox)[2], mediaBox[2]), std::min((*cropBox)[3], mediaBox[3])};
  // Boxes that do not overlap, or just touch, leave no area, so the full media box is used.
  if (clipped[0] >= clipped[2] || clipped[1] >= clipped[3]) return mediaBox;
  return clipped;
}
