#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Splits a reply's JSON text into chunk frames `{"chunk":i,"of":n,"data":"…"}` of whole extended
// grapheme clusters, trying piece sizes from 262,144 characters down to 4,096 until every frame fits in
// `maxFrameBytes`. Invalid UTF-8 is replaced by U+FFFD first. Nothing when even the smallest piece size
// gives an oversized frame; an empty list for an empty text.
std::optional<std::vector<std::string>> chunkFrames(std::string_view text, std::size_t maxFrameBytes);
