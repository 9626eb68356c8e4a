/*
 * Splits bytes into tag-length-value elements and builds them again. Reading goes through
 * readHeader, which checks the bounds, and then readView, which cuts the views and moves the
 * caller's position; the owning readers copy those views into nodes. The element encoders all end
 * in tlv, which gets its length octets from length. reencode uses both halves, reading with
 * readHeader and writing changed elements with tlv. Nothing is remembered between calls.
 */
#include "der.h"

#include "common/time_format.h"

#include <algorithm>

namespace DER {

namespace {

// Four octets hold at most 0xFFFFFFFF, so the sum built in readHeader fits a 32-bit size_t.
constexpr std::size_t kMaxLengthOctets = 4;
constexpr std::uint8_t kLongFormBit = 0x80;
// Same value as kLongFormBit: a long form announcing zero octets. readHeader refuses it; reencode
// accepts it on constructed elements.
constexpr std::uint8_t kIndefiniteLength = 0x80;
constexpr std::uint8_t kHighTagNumber = 0x1F;
constexpr std::size_t kMaxIntValueBytes = 8;

[[noreturn]] void malformed() { throw DERError(DERError::malformed); }

// Element header: where the contents begin and how long they are.
struct Header {
  std::uint8_t tag;
  std::uint8_t firstLengthOctet;
  // Counted from the start of `data`, not from the start of the element.
  std::size_t contentStart;
  std::size_t contentLength;
};

// Reads identifier and definite length octets at `p`; checks that the contents lie inside `data`.
Header readHeader(BytesView data, std::size_t p) {
  const std::size_t n = data.size();
  // The first test keeps n - p from wrapping. Two bytes are the least an element can have:
  // identifier and one length octet.
  if (p >= n || n - p < 2) malformed();
  Header header{data[p], data[p + 1], p + 2, 0};
  const std::uint8_t first = header.firstLengthOctet;
  if (first < kLongFormBit) {
    header.contentLength = first;
  } else {
    const std::size_t k = first & 0x7F;
    if (k < 1 || k > kMaxLengthOctets) malformed(); // 0x80 is the indefinite form
    if (n - header.contentStart < k) malformed();
    std::size_t value = 0;
    // For 82 01 00, k is 2 and value becomes 0x0100 = 256, with the contents starting at p + 4.
    for (std::size_t i = 0; i < k; ++i) value = (value << 8) | data[header.contentStart + i];
    header.contentStart += k;
    header.contentLength = value;
  }
  // contentStart is at most n here, so the subtraction cannot wrap, while adding contentLength to
  // contentStart could where size_t has 32 bits.
  if (header.contentLength > n - header.contentStart) malformed();
  return header;
}

void append(Bytes &out, BytesView bytes) { out.insert(out.end(), bytes.begin(), bytes.end()); }

Bytes concatenated(std::uint8_t tag, const std::vector<BytesView> &elements) {
  std::size_t total = 0;
  for (BytesView e : elements) total += e.size();
  Bytes content;
  content.reserve(total);
  for (BytesView e : elements) append(content, e);
  return tlv(tag, content);
}

Bytes sortedSet(std::vector<BytesView> elements) {
  // Only the views are moved, so the buffers behind them must stay alive until concatenated has
  // copied the bytes.
  std::stable_sort(elements.begin(), elements.end(), [](BytesView a, BytesView b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end());
  });
  return concatenated(Tag::set, elements);
}

// The result points into `elements`, which must outlive it.
std::vector<BytesView> views(const std::vector<Bytes> &elements) { return {elements.begin(), elements.end()}; }

} // namespace

std::optional<std::int64_t> intValue(std::uint8_t tag, BytesView content) {
  if (tag != Tag::integer || content.size() > kMaxIntValueBytes) return std::nullopt;
  std::uint64_t value = 0;
  for (std::uint8_t b : content) value = (value << 8) | b;
  return static_cast<std::int64_t>(value);
}

std::optional<std::string> oidString(std::uint8_t tag, BytesView content) {
  if (tag != Tag::oid || content.empty()) return std::nullopt;
  // One octet carries the first two arcs: 0x2A is 42, giving "1.2".
  std::string text = std::to_string(content[0] / 40) + "." + std::to_string(content[0] % 40);
  std::uint64_t arc = 0;
  for (std::uint8_t b : content.subspan(1)) {
    // Each octet adds seven bits, and a clear top bit ends the arc: 86 48 gives 6 * 128 + 72 =
    // 840.
    arc = (arc << 7) | (b & 0x7F);
    if ((b & 0x80) == 0) {
      text += "." + std::to_string(arc);
      arc = 0;
    }
  }
  return text;
}

// The contents are the tail of raw, so the size difference is their offset. An offset stays valid
// when the node is copied, where a stored view would still point into the old bytes.
Node::Node(const View &view)
    : tag(view.tag), raw(view.raw.begin(), view.raw.end()), contentOffset(view.raw.size() - view.content.size()) {}

View readView(BytesView data, std::size_t &position) {
  const Header h = readHeader(data, position);
  const std::size_t end = h.contentStart + h.contentLength;
  View view{h.tag, data.subspan(position, end - position), data.subspan(h.contentStart, h.contentLength)};
  // Moved last, so a throw from readHeader leaves the caller's position as it was.
  position = end;
  return view;
}

View parseView(BytesView data) {
  std::size_t position = 0;
  View view = readView(data, position);
  if (position != data.size()) malformed();
  return view;
}

std::vector<View> parseAllViews(BytesView data) {
  std::vector<View> out;
  // Ends because a successful read moves position by at least two bytes.
  for (std::size_t position = 0; position < data.size();) out.push_back(readView(data, position));
  return out;
}

Node read(BytesView data, std::size_t &position) { return Node(readView(data, position)); }

Node parse(BytesView data) { return Node(parseView(data)); }

std::vector<Node> parseAll(BytesView data) {
  std::vector<Node> out;
  for (const View &view : parseAllViews(data)) out.emplace_back(view);
  return out;
}

// Works bottom up: children are normalised first, then wrapped in a new header if needed. 30 80 05
// 00 00 00 becomes 30 02 05 00.
Bytes reencode(BytesView data, std::size_t &position, int depth) {
  // Bounds the recursion. The outermost element has depth 0, so the deepest one accepted has depth
  // 63.
  if (depth >= kMaxReencodeDepth) malformed();
  const std::size_t n = data.size();
  const std::size_t start = position;
  if (start >= n || start + 1 >= n) malformed();
  const std::uint8_t tag = data[start];
  // With a high tag number the second octet continues the tag, so it must not be taken for a
  // length below.
  if ((tag & kHighTagNumber) == kHighTagNumber) malformed();
  const bool constructed = (tag & kConstructed) != 0;

  if (data[start + 1] == kIndefiniteLength) {
    if (!constructed) malformed();
    position = start + 2;
    Bytes content;
    while (true) {
      if (n - position < 2) malformed();
      // Tested before reading a child, since 00 00 would otherwise pass as an empty element with
      // tag 0 and the end would be missed.
      if (data[position] == 0x00 && data[position + 1] == 0x00) {
        position += 2;
        return tlv(tag, content);
      }
      append(content, reencode(data, position, depth + 1));
    }
  }

  const Header h = readHeader(data, start);
  const std::size_t end = h.contentStart + h.contentLength;
  const BytesView whole = data.subspan(start, end - start);
  if (!constructed) {
    position = end;
    return Bytes(whole.begin(), whole.end());
  }
  const BytesView original = data.subspan(h.contentStart, h.contentLength);
  Bytes content;
  content.reserve(original.size());
  // Children are normalised within the element's own contents, so none can run past its end.
  for (std::size_t child = 0; child < original.size();) append(content, reencode(original, child, depth + 1));
  position = end;
  // Unchanged contents return the original bytes, which keeps non-minimal lengths: 30 81 02 05 00
  // stays so, where tlv would write 30 02 05 00.
  if (std::equal(content.begin(), content.end(), original.begin(), original.end()))
    return Bytes(whole.begin(), whole.end());
  return tlv(tag, content);
}

Bytes length(std::size_t value) {
  if (value < 0x80) return {static_cast<std::uint8_t>(value)};
  Bytes digits;
  // Low bytes come first and are put in front, so 300 gives 01 2C, and then 82 is placed before
  // them.
  for (std::size_t v = value; v != 0; v >>= 8) digits.insert(digits.begin(), static_cast<std::uint8_t>(v & 0xFF));
  digits.insert(digits.begin(), static_cast<std::uint8_t>(kLongFormBit | digits.size()));
  return digits;
}

Bytes tlv(std::uint8_t tag, BytesView content) {
  const Bytes len = length(content.size());
  Bytes out;
  out.reserve(1 + len.size() + content.size());
  out.push_back(tag);
  append(out, len);
  append(out, content);
  return out;
}

Bytes sequence(std::initializer_list<BytesView> elements) { return concatenated(Tag::sequence, elements); }

Bytes sequence(const std::vector<Bytes> &elements) { return concatenated(Tag::sequence, views(elements)); }

Bytes set(std::initializer_list<BytesView> elements) { return sortedSet(elements); }

Bytes set(const std::vector<Bytes> &elements) { return sortedSet(views(elements)); }

Bytes oid(std::string_view dotted) {
  std::vector<std::uint64_t> arcs;
  while (!dotted.empty()) {
    const std::size_t dot = dotted.find('.');
    const std::string_view piece = dotted.substr(0, dot);
    dotted = dot == std::string_view::npos ? std::string_view() : dotted.substr(dot + 1);
    if (piece.empty() || !std::all_of(piece.begin(), piece.end(), [](char c) { return c >= '0' && c <= '9'; }))
      continue;
    std::uint64_t arc = 0;
    for (char c : piece) arc = arc * 10 + static_cast<std::uint64_t>(c - '0');
    arcs.push_back(arc);
  }
  Bytes content;
  // The first two arcs share an octet: 1.2 gives 1 * 40 + 2 = 0x2A.
  if (arcs.size() >= 2) content.push_back(static_cast<std::uint8_t>(arcs[0] * 40 + arcs[1]));
  for (std::size_t i = 2; i < arcs.size(); ++i) {
    // The last group keeps its top bit clear to end the arc; those put before it have it set. 840
    // gives 48, then 86 in front.
    Bytes groups{static_cast<std::uint8_t>(arcs[i] & 0x7F)};
    for (std::uint64_t v = arcs[i] >> 7; v != 0; v >>= 7)
      groups.insert(groups.begin(), static_cast<std::uint8_t>(0x80 | (v & 0x7F)));
    append(content, groups);
  }
  return tlv(Tag::oid, content);
}

Bytes integer(std::uint64_t value) {
  Bytes magnitude;
  // Zero leaves the magnitude empty, which unsignedInteger writes as a single 0x00.
  for (std::uint64_t v = value; v != 0; v >>= 8) magnitude.insert(magnitude.begin(), static_cast<std::uint8_t>(v));
  return unsignedInteger(magnitude);
}

Bytes unsignedInteger(BytesView magnitude) {
  const auto first = std::find_if(magnitude.begin(), magnitude.end(), [](std::uint8_t b) { return b != 0; });
  Bytes content;
  // Without the 0x00, 128 would be written as 80 and read as negative; with it the contents are 00
  // 80. Empty or all-zero input also needs this one octet.
  if (first == magnitude.end() || (*first & 0x80) != 0) content.push_back(0x00);
  content.insert(content.end(), first, magnitude.end());
  return tlv(Tag::integer, content);
}

Bytes utcTime(std::chrono::system_clock::time_point time) {
  // floor rounds towards the past, also for times before 1970.
  return tlv(Tag::utcTime, asBytes(TimeFormat::utcTimeDigits(std::chrono::floor<std::chrono::seconds>(time))));
}

} // namespace DER
