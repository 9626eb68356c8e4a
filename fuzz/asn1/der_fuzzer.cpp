#include "asn1/der.h"
#include "asn1/der_cursor.h"

#include <cstddef>
#include <cstdint>

// The reader and the BER normaliser on any bytes: they either succeed or throw DER::DERError, and
// what they return is consistent with the input.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const BytesView input(data, size);

  try {
    // parseAll covers the input exactly: the elements' encodings put together are the input.
    Bytes joined;
    for (const DER::Node &node : DER::parseAll(input)) {
      joined.insert(joined.end(), node.raw.begin(), node.raw.end());
      if (node.content().size() > node.raw.size()) __builtin_trap();
      (void)node.intValue();
      (void)node.oidString();
    }
    if (joined != Bytes(input.begin(), input.end())) __builtin_trap();
  } catch (const DER::DERError &) {
  }

  try {
    // A cursor reading whatever tag comes next walks the same elements, as views in place.
    DER::Cursor cursor(input);
    std::size_t consumed = 0;
    while (const auto tag = cursor.peek()) {
      const DER::View element = cursor.read(*tag);
      if (element.raw.data() != data + consumed || element.tag != *tag) __builtin_trap();
      consumed += element.raw.size();
    }
    cursor.finish();
    if (consumed != size) __builtin_trap();
  } catch (const DER::DERError &) {
  }

  try {
    std::size_t position = 0;
    const DER::Node first = DER::read(input, position);
    if (position > size || first.raw.size() != position) __builtin_trap();
  } catch (const DER::DERError &) {
  }

  try {
    std::size_t position = 0;
    const Bytes normalised = DER::reencode(input, position, 0);
    if (position > size) __builtin_trap();
    // The result has definite lengths throughout and is already normal.
    (void)DER::parse(normalised);
    std::size_t again = 0;
    if (DER::reencode(normalised, again, 0) != normalised || again != normalised.size()) __builtin_trap();
  } catch (const DER::DERError &) {
  }
  return 0;
}
