#include "chunking.h"

#include "common/json_write.h"
#include "common/utf8.h"

#include <utf8proc.h>

#include <algorithm>
#include <optional>

namespace {

// Piece sizes in characters, largest first; each halves the one before, so a piece of any size is a
// run of whole blocks of the smallest size.
constexpr std::size_t kLargestPiece = 262'144;
constexpr std::size_t kSmallestPiece = 4'096;

std::size_t escapedLength(unsigned char c) {
  if (c == '"' || c == '\\' || c == '\b' || c == '\f' || c == '\n' || c == '\r' || c == '\t') return 2;
  return c < 0x20 ? 6 : 1;
}

// Byte offsets of every kSmallestPiece-th character boundary and the escaped size of each block.
struct Blocks {
  std::vector<std::size_t> start;   // one more than the number of blocks; the last is the text's end
  std::vector<std::size_t> escaped; // JSON-escaped bytes of each block
  std::size_t characters = 0;
};

Blocks measureBlocks(std::string_view text) {
  Blocks blocks;
  std::size_t escaped = 0;
  utf8proc_int32_t previous = -1, state = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const auto byte = static_cast<unsigned char>(text[pos]);
    utf8proc_int32_t cp = byte;
    std::size_t length = 1;
    if (byte >= 0x80) {
      length = static_cast<std::size_t>(utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t *>(&text[pos]),
                                                         static_cast<utf8proc_ssize_t>(text.size() - pos), &cp));
    }
    bool boundary;
    if (previous < 0) {
      boundary = true;
    } else if (previous < 0x80 && cp < 0x80) {
      // Between two ASCII characters only CR LF stays together; skip the table lookup.
      boundary = !(previous == '\r' && cp == '\n');
      state = 0;
    } else {
      boundary = utf8proc_grapheme_break_stateful(previous, cp, &state);
    }
    if (boundary) {
      if (blocks.characters % kSmallestPiece == 0) {
        if (!blocks.start.empty()) blocks.escaped.push_back(escaped);
        blocks.start.push_back(pos);
        escaped = 0;
      }
      ++blocks.characters;
    }
    escaped += byte < 0x80 ? escapedLength(byte) : length;
    previous = cp;
    pos += length;
  }
  if (!blocks.start.empty()) blocks.escaped.push_back(escaped);
  blocks.start.push_back(text.size());
  return blocks;
}

std::string frameHead(std::size_t index, std::size_t count) {
  return "{\"chunk\":" + std::to_string(index) + ",\"of\":" + std::to_string(count) + ",\"data\":\"";
}
constexpr std::string_view kFrameTail = "\"}";

} // namespace

std::optional<std::vector<std::string>> chunkFrames(std::string_view original, std::size_t maxFrameBytes) {
  const std::optional<std::string> repaired = repairedUtf8(original);
  const std::string_view text = repaired ? std::string_view(*repaired) : original;
  const Blocks blocks = measureBlocks(text);
  const std::size_t blockCount = blocks.escaped.size();

  for (std::size_t piece = kLargestPiece; piece >= kSmallestPiece; piece /= 2) {
    const std::size_t blocksPerPiece = piece / kSmallestPiece;
    const std::size_t count = (blocks.characters + piece - 1) / piece;
    std::vector<std::size_t> sizes(count);
    bool fits = true;
    for (std::size_t i = 0; i < count && fits; ++i) {
      const std::size_t first = i * blocksPerPiece, last = std::min(first + blocksPerPiece, blockCount);
      std::size_t size = frameHead(i, count).size() + kFrameTail.size();
      for (std::size_t b = first; b < last; ++b) size += blocks.escaped[b];
      sizes[i] = size;
      fits = size <= maxFrameBytes;
    }
    if (!fits) continue;

    std::vector<std::string> frames(count);
    for (std::size_t i = 0; i < count; ++i) {
      const std::size_t first = i * blocksPerPiece, last = std::min(first + blocksPerPiece, blockCount);
      std::string &frame = frames[i];
      frame.reserve(sizes[i]);
      frame = frameHead(i, count);
      appendJsonEscaped(frame, text.substr(blocks.start[first], blocks.start[last] - blocks.start[first]));
      frame += kFrameTail;
    }
    return frames;
  }
  return std::nullopt;
}
