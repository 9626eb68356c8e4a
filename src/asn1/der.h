#pragma once

#include "common/bytes.h"

#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// The system's one ASN.1 layer (ITU-T X.690): a reader that splits bytes into tag-length-value
// elements one level at a time, a BER normaliser for indefinite lengths, and DER encoders.
//
// Reading comes in two forms over the same consuming primitive:
//  - `View` elements point into the caller's buffer and copy nothing; they live as long as that buffer.
//  - `Node` elements own a copy of their bytes and may outlive the input; this is what the public
//    readers (`read`, `parse`, `parseAll`) return.
// Structures are read field by field with `DER::Cursor` (der_cursor.h), which checks every tag.
// High tag numbers (31 and more) are not decoded: the identifier is the single first octet.
namespace DER {

// The codec's one error: the input is not the encoding it should be. It carries no text; the layers
// above turn it into their own message keys.
class DERError : public std::runtime_error {
public:
  enum class Kind { malformed };
  static constexpr Kind malformed = Kind::malformed;

  explicit DERError(Kind kind = Kind::malformed) : std::runtime_error("DER malformed"), kind_(kind) {}
  Kind kind() const { return kind_; }
  bool operator==(Kind kind) const { return kind_ == kind; }

private:
  Kind kind_;
};

// Constructed bit of an identifier octet.
inline constexpr std::uint8_t kConstructed = 0x20;

// Universal and context identifiers the system reads and writes.
namespace Tag {
inline constexpr std::uint8_t boolean = 0x01;
inline constexpr std::uint8_t integer = 0x02;
inline constexpr std::uint8_t bitString = 0x03;
inline constexpr std::uint8_t octetString = 0x04;
inline constexpr std::uint8_t null = 0x05;
inline constexpr std::uint8_t oid = 0x06;
inline constexpr std::uint8_t enumerated = 0x0A;
inline constexpr std::uint8_t utf8String = 0x0C;
inline constexpr std::uint8_t teletexString = 0x14;
inline constexpr std::uint8_t utcTime = 0x17;
inline constexpr std::uint8_t generalizedTime = 0x18;
inline constexpr std::uint8_t bmpString = 0x1E;
inline constexpr std::uint8_t sequence = 0x30;
inline constexpr std::uint8_t set = 0x31;
inline constexpr std::uint8_t context0 = 0xA0;          // [0] constructed
inline constexpr std::uint8_t context1 = 0xA1;          // [1] constructed
inline constexpr std::uint8_t context3 = 0xA3;          // [3] constructed
inline constexpr std::uint8_t contextPrimitive0 = 0x80; // [0] primitive
inline constexpr std::uint8_t contextPrimitive1 = 0x81; // [1] primitive
inline constexpr std::uint8_t contextPrimitive2 = 0x82; // [2] primitive
inline constexpr std::uint8_t uri = 0x86;               // GeneralName uniformResourceIdentifier [6] primitive
} // namespace Tag

// The INTEGER value of contents read big-endian as an unsigned number, when `tag` is INTEGER and the
// contents hold at most 8 bytes (empty contents give 0). No sign extension is done.
std::optional<std::int64_t> intValue(std::uint8_t tag, BytesView content);

// Dotted-decimal text of OBJECT IDENTIFIER contents, when `tag` is OBJECT IDENTIFIER and the contents
// are not empty. An arc cut off by the end of the contents is dropped.
std::optional<std::string> oidString(std::uint8_t tag, BytesView content);

// One element as a view into the buffer it was read from.
struct View {
  std::uint8_t tag = 0;
  BytesView raw;     // identifier, length octets and contents
  BytesView content; // contents octets only

  std::optional<std::int64_t> intValue() const { return DER::intValue(tag, content); }
  std::optional<std::string> oidString() const { return DER::oidString(tag, content); }
};

// One element with its own copy of the bytes; a plain value, copied freely. `content()` is a view
// into the node's own `raw`, so it starts at position 0 and lives as long as the node.
struct Node {
  std::uint8_t tag = 0;
  Bytes raw;
  std::size_t contentOffset = 0;

  Node() = default;
  explicit Node(const View &view);

  BytesView content() const { return BytesView(raw).subspan(contentOffset); }
  std::optional<std::int64_t> intValue() const { return DER::intValue(tag, content()); }
  std::optional<std::string> oidString() const { return DER::oidString(tag, content()); }
  View view() const { return {tag, raw, content()}; }
};

// Reads the element that begins at `position` and moves `position` just past it. Short and long
// length forms of one to four octets are accepted (non-minimal ones too); the indefinite form is not.
// Throws DERError and leaves `position` unchanged on failure.
View readView(BytesView data, std::size_t &position);

// Exactly one element spanning all of `data`; trailing bytes are an error.
View parseView(BytesView data);

// All consecutive elements from the first byte to the last; empty input gives an empty list. Any
// failure fails the whole call.
std::vector<View> parseAllViews(BytesView data);

// Owning forms of the three readers above.
Node read(BytesView data, std::size_t &position);
Node parse(BytesView data);
std::vector<Node> parseAll(BytesView data);

// Maximum nesting accepted by `reencode`: elements may be nested this deep and no deeper.
inline constexpr int kMaxReencodeDepth = 64;

// Normalises the BER element at `position` (read and advanced) into definite-length form. Only
// indefinite lengths and the lengths of the constructed elements enclosing them are rewritten;
// everything else comes out byte for byte. Callers pass position 0 and depth 0 and use the result as
// the whole input. Throws DERError; `position` is undefined after a failure.
Bytes reencode(BytesView data, std::size_t &position, int depth = 0);

// Encoders. Their inputs are the system's own values: lengths and integers are non-negative, object
// identifiers have at least two arcs.

// Length octets: short form below 128, otherwise 0x80 + k and k big-endian bytes without leading zero.
Bytes length(std::size_t value);

// Identifier, minimal length octets, contents.
Bytes tlv(std::uint8_t tag, BytesView content);

// SEQUENCE of the encoded elements in the given order.
Bytes sequence(std::initializer_list<BytesView> elements);
Bytes sequence(const std::vector<Bytes> &elements);

// SET OF the encoded elements in ascending byte order (a proper prefix first; equal encodings keep
// their order), the DER rule for SET OF.
Bytes set(std::initializer_list<BytesView> elements);
Bytes set(const std::vector<Bytes> &elements);

// OBJECT IDENTIFIER from dotted-decimal text; empty or non-numeric pieces are skipped.
Bytes oid(std::string_view dotted);

// INTEGER in minimal two's complement.
Bytes integer(std::uint64_t value);

// INTEGER of a big-endian magnitude read as an unsigned number (leading zero bytes dropped, a 0x00
// put in front when the top bit is set).
Bytes unsignedInteger(BytesView magnitude);

// UTCTime "YYMMDDHHMMSSZ" of `time` in UTC, the fraction of its second dropped.
Bytes utcTime(std::chrono::system_clock::time_point time);

// The NULL element, 0x05 0x00.
inline const Bytes null = {0x05, 0x00};

} // namespace DER
