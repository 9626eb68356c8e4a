#include "chunking.h"

#include "common/byte_words.h"
#include "common/json_write.h"
#include "common/utf8.h"

#include <utf8proc.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace {

// Piece sizes in characters, largest first; each halves the one before, so a piece of any size is a
// run of whole blocks of the smallest size.
constexpr std::size_t kLargestPiece = 262'144;
constexpr std::size_t kSmallestPiece = 4'096;

// Byte offsets of every kSmallestPiece-th character boundary and the escaped size of each block.
struct Blocks {
  std::vector<std::size_t> start;   // one more than the number of blocks; the last is the text's end
  std::vector<std::size_t> escaped; // JSON-escaped bytes of each block
  std::size_t characters = 0;
};

// The parts are one text; a character never spans two of them, but clusters may.
Blocks measureBlocks(std::span<const std::string_view> parts) {
  Blocks blocks;
  std::size_t escaped = 0, base = 0;
  utf8proc_int32_t previous = -1, state = 0;
  const auto startCharacter = [&](std::size_t at) {
    if (blocks.characters % kSmallestPiece == 0) {
      if (!blocks.start.empty()) blocks.escaped.push_back(escaped);
      blocks.start.push_back(at);
      escaped = 0;
    }
    ++blocks.characters;
  };
  for (const std::string_view text : parts) {
    std::size_t pos = 0;
    while (pos < text.size()) {
      const auto byte = static_cast<unsigned char>(text[pos]);
      if (byte < 0x80 && byte != '\r' && previous < 0x80 && previous != '\r') {
        // After ASCII, a run of ASCII without carriage returns is one character per byte: count it
        // without the grapheme tables, up to the end of the current block.
        startCharacter(base + pos);
        const std::size_t end =
            std::min(text.size(), pos + (kSmallestPiece - (blocks.characters - 1) % kSmallestPiece));
        escaped += jsonEscapedLength(byte);
        std::size_t next = pos + 1;
        while (next < end) {
          if (next + ByteWords::kSize <= end) {
            const std::uint64_t word = ByteWords::load(&text[next]);
            if (!ByteWords::anyNonAscii(word) && !ByteWords::anyJsonSpecial(word)) { // CR is a control character
              escaped += ByteWords::kSize;
              next += ByteWords::kSize;
              continue;
            }
          }
          const auto c = static_cast<unsigned char>(text[next]);
          if (c >= 0x80 || c == '\r') break;
          escaped += jsonEscapedLength(c);
          ++next;
        }
        blocks.characters += next - pos - 1;
        previous = static_cast<unsigned char>(text[next - 1]);
        state = 0;
        pos = next;
        continue;
      }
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
        // Between two ASCII characters only CR LF stays together.
        boundary = !(previous == '\r' && cp == '\n');
        state = 0;
      } else {
        boundary = utf8proc_grapheme_break_stateful(previous, cp, &state);
      }
      if (boundary) startCharacter(base + pos);
      escaped += byte < 0x80 ? jsonEscapedLength(byte) : length;
      previous = cp;
      pos += length;
    }
    base += text.size();
  }
  if (!blocks.start.empty()) blocks.escaped.push_back(escaped);
  blocks.start.push_back(base);
  return blocks;
}

// Appends the bytes [from, to) of the parts taken as one text, JSON-escaped.
void appendEscapedRange(std::string &out, std::span<const std::string_view> parts, std::size_t from, std::size_t to) {
  std::size_t base = 0;
  for (const std::string_view text : parts) {
    const std::size_t start = std::max(from, base), end = std::min(to, base + text.size());
    if (start < end) appendJsonEscaped(out, text.substr(start - base, end - start));
    base += text.size();
    if (base >= to) break;
  }
}

std::string frameHead(std::size_t index, std::size_t count) {
  return "{\"chunk\":" + std::to_string(index) + ",\"of\":" + std::to_string(count) + ",\"data\":\"";
}
constexpr std::string_view kFrameTail = "\"}";

} // namespace

bool chunkFrames(std::span<const std::string_view> original, std::size_t maxFrameBytes, const FrameSink &send) {
  // Each part ends between characters, so each can be repaired on its own.
  std::deque<std::string> repairs;
  std::vector<std::string_view> text(original.begin(), original.end());
  for (auto &part : text) {
    if (auto repaired = repairedUtf8(part)) part = repairs.emplace_back(std::move(*repaired));
  }
  const Blocks blocks = measureBlocks(text);
  const std::size_t blockCount = blocks.escaped.size();

  for (std::size_t piece = kLargestPiece; piece >= kSmallestPiece; piece /= 2) {
    const std::size_t blocksPerPiece = piece / kSmallestPiece;
    const std::size_t count = (blocks.characters + piece - 1) / piece;
    const auto blockRange = [&](std::size_t i) {
      const std::size_t first = i * blocksPerPiece;
      return std::pair(first, std::min(first + blocksPerPiece, blockCount));
    };
    bool fits = true;
    for (std::size_t i = 0; i < count && fits; ++i) {
      const auto [first, last] = blockRange(i);
      std::size_t size = frameHead(i, count).size() + kFrameTail.size();
      for (std::size_t b = first; b < last; ++b) size += blocks.escaped[b];
      fits = size <= maxFrameBytes;
    }
    if (!fits) continue;

    // One buffer for every frame: each is handed over before the next is written into it.
    std::string frame;
    frame.reserve(maxFrameBytes);
    for (std::size_t i = 0; i < count; ++i) {
      const auto [first, last] = blockRange(i);
      frame = frameHead(i, count);
      appendEscapedRange(frame, text, blocks.start[first], blocks.start[last]);
      frame += kFrameTail;
      send(frame);
    }
    return true;
  }
  return false;
}
