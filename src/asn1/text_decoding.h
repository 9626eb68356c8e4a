#pragma once

#include "common/bytes.h"

#include <string>

// Decoders from the character encodings of ASN.1 string types to UTF-8 text. None of them fails:
// what cannot be decoded becomes U+FFFD, one per maximal ill-formed subpart (the Unicode
// recommendation that common platform decoders follow).
namespace TextDecoding {

// UTF-8 with ill-formed sequences replaced.
std::string utf8(BytesView bytes);

// ISO 8859-1: every byte is the code point of the same value.
std::string latin1(BytesView bytes);

// Big-endian 16-bit code units read two bytes at a time (a trailing odd byte is ignored), decoded as
// UTF-16 with unpaired surrogates replaced.
std::string utf16BigEndian(BytesView bytes);

} // namespace TextDecoding
