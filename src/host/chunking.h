#pragma once

#include <functional>
#include <span>
#include <string_view>

// Receives one frame body at a time; the text is valid only during the call.
using FrameSink = std::function<void(std::string_view frame)>;

// Splits a reply's JSON text, given in consecutive parts that each end between characters, into chunk
// frames `{"chunk":i,"of":n,"data":"…"}` of whole extended grapheme clusters, trying piece sizes from 262,144
// characters down to 4,096 until every frame fits in `maxFrameBytes`, and hands them to `send` in order. Invalid UTF-8
// is replaced by U+FFFD first. False, with nothing sent, when even the smallest piece size gives an oversized frame; no
// frame for an empty text.
bool chunkFrames(std::span<const std::string_view> text, std::size_t maxFrameBytes, const FrameSink &send);
