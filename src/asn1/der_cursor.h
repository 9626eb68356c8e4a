#pragma once

#include "der.h"

#include <cstdint>
#include <optional>

namespace DER {

// Reads consecutive elements of a view front to back, each read naming the identifier the schema
// expects there, so that reading code follows the ASN.1 definition field by field. Returned views
// point into the viewed buffer and live as long as it does. Every failure is DERError and consumes
// nothing.
class Cursor {
public:
  explicit Cursor(BytesView data) : data_(data) {}

  // Consumes the next element; it must exist, be well formed and have identifier `tag`.
  View read(std::uint8_t tag);

  // Consumes the next element when it has identifier `tag` (an OPTIONAL or DEFAULT field); nothing,
  // and nothing consumed, when another element or no element follows. A following element with that
  // identifier that is not well formed is DERError.
  std::optional<View> optional(std::uint8_t tag);

  // The identifier of the next element without consuming it; nothing at the end.
  std::optional<std::uint8_t> peek() const;

  // True when every byte has been consumed.
  bool empty() const { return position_ == data_.size(); }

  // DERError unless every byte has been consumed: the schema has no further fields.
  void finish() const;

private:
  BytesView data_;
  std::size_t position_ = 0;
};

// The one element with identifier `tag` that spans all of `data`; trailing bytes are an error.
View parseView(BytesView data, std::uint8_t tag);

} // namespace DER
