#pragma once

#include "common/bytes.h"

#include <string>

// Decoders from the character encodings of ASN.1 string types other than UTF-8 to UTF-8 text (UTF-8
// itself is repaired by common/utf8.h). None of them fails: what cannot be decoded becomes U+FFFD.
namespace TextDecoding {

// ISO 8859-1: every byte is the code point of the same value.
std::string latin1(BytesView bytes);

// Big-endian 16-bit code units read two bytes at a time (a trailing odd byte is ignored), decoded as
// UTF-16 with unpaired surrogates replaced.
std::string utf16BigEndian(BytesView bytes);

} // namespace TextDecoding
