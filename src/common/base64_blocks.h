#pragma once

#include <cstddef>
#include <cstdint>

// The bulk of a strict base64 decode, 32 characters into 24 bytes at a time with the processor's
// vector instructions where it has them (AVX2). Decodes from the start of `in`'s `chars` characters,
// which hold whole groups of four without padding, and returns how many it decoded: a multiple of 32,
// stopping early at a block holding a character outside the alphabet, and 0 without vector support.
// The caller decodes the rest, and reports such a character.
//
// `out` may be `in` (decoding in place) or a buffer of its own. Each block is stored as 32 bytes, of
// which the last 8 are overwritten by the next block, so a block is decoded only while at least 12
// characters follow it: the final stores stay within the decoded length.
std::size_t base64DecodeBlocks(const std::uint8_t *in, std::size_t chars, std::uint8_t *out);

// The bulk of a base64 encode, 24 bytes into 32 characters at a time with AVX2 where the processor has
// it. Encodes from the start of `in`'s `bytes` and returns how many it encoded, a multiple of 24 (0
// without vector support); the caller encodes the rest. Each block reads the 4 bytes after it, so a
// block is encoded only while they are within `bytes`.
std::size_t base64EncodeBlocks(const std::uint8_t *in, std::size_t bytes, char *out);
