/*
 * Matches elements against expected identifiers: peek looks at the next octet, and read and
 * optional call readView only when it fits.
 */
#include "der_cursor.h"

namespace DER {

View Cursor::read(std::uint8_t tag) {
  // At the end peek() gives nothing, which equals no tag, so this throws too.
  if (peek() != tag) throw DERError(DERError::malformed);
  return readView(data_, position_);
}

std::optional<View> Cursor::optional(std::uint8_t tag) {
  if (peek() != tag) return std::nullopt;
  return readView(data_, position_);
}

std::optional<std::uint8_t> Cursor::peek() const {
  if (empty()) return std::nullopt;
  return data_[position_];
}

void Cursor::finish() const {
  if (!empty()) throw DERError(DERError::malformed);
}

View parseView(BytesView data, std::uint8_t tag) {
  Cursor cursor(data);
  const View element = cursor.read(tag);
  cursor.finish();
  return element;
}

} // namespace DER
