#pragma once

#include "common/bytes.h"

// zlib/DEFLATE (RFC 1950, RFC 1951) for FlateDecode streams, over zlib's raw deflate streams.
namespace Flate {

enum class Direction { decode, encode };

// Inflated output is capped at this size, so a crafted stream cannot exhaust memory.
inline constexpr std::size_t kMaxOutput = std::size_t{256} << 20;

// Runs raw DEFLATE over the whole input. A corrupt stream yields what was produced before the error,
// a missing end is not an error. Throws PdfSyntaxError "compression init" when zlib cannot start, and
// "FlateDecode output too large" past kMaxOutput.
Bytes process(BytesView input, Direction direction);

// Inflates a zlib stream (header optional, checksum not checked) or a raw DEFLATE stream. Throws
// PdfSyntaxError "FlateDecode failed" when non-empty input yields nothing.
Bytes inflate(BytesView input);

// A complete zlib stream: header 78 9C, raw DEFLATE data, Adler-32 of the input. Never fails.
Bytes deflate(BytesView input);

} // namespace Flate
