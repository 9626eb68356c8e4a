#include "host/chunking.h"

#include "common/utf8.h"

#include <boost/json.hpp>
#include <utf8proc.h>

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kMaxFrameBytes = 30'000;

// Byte offsets of every extended grapheme cluster boundary, found with the Unicode rules alone.
std::set<std::size_t> clusterBoundaries(std::string_view text) {
  std::set<std::size_t> boundaries{0, text.size()};
  utf8proc_int32_t previous = -1, state = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    utf8proc_int32_t cp;
    const auto length = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t *>(&text[pos]),
                                         static_cast<utf8proc_ssize_t>(text.size() - pos), &cp);
    if (length <= 0) __builtin_trap(); // the text was repaired first
    if (previous >= 0 && utf8proc_grapheme_break_stateful(previous, cp, &state)) boundaries.insert(pos);
    previous = cp;
    pos += static_cast<std::size_t>(length);
  }
  return boundaries;
}

} // namespace

// A reply text (the input, repeated so that it spans several pieces, given in parts) cut into chunk frames: they must
// fit, rejoin to the repaired text, start on cluster boundaries and hold the same number of clusters
// each but the last.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size == 0) return 0;
  std::string text;
  while (text.size() < 20'000) text.append(reinterpret_cast<const char *>(data), size);
  // In parts as the reply writer makes them: cut before quotes, so never inside a character.
  std::vector<std::string_view> parts;
  for (std::size_t start = 0, quote; start < text.size(); start = quote) {
    quote = text.find('"', start + 1);
    if (quote == std::string::npos) quote = text.size();
    parts.push_back(std::string_view(text).substr(start, quote - start));
  }
  std::vector<std::string> frames;
  if (!chunkFrames(parts, kMaxFrameBytes, [&](std::string_view frame) { frames.emplace_back(frame); })) return 0;

  const std::string repaired = utf8Text(asBytes(text));
  const auto boundaries = clusterBoundaries(repaired);
  std::string joined;
  std::vector<std::size_t> clusters;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    if (frames[i].size() > kMaxFrameBytes) __builtin_trap();
    const auto object = boost::json::parse(frames[i]).as_object();
    if (object.at("chunk").as_int64() != static_cast<std::int64_t>(i)) __builtin_trap();
    if (object.at("of").as_int64() != static_cast<std::int64_t>(frames.size())) __builtin_trap();
    const auto &piece = object.at("data").as_string();
    if (!boundaries.contains(joined.size())) __builtin_trap();
    const std::size_t start = joined.size();
    joined.append(piece.data(), piece.size());
    clusters.push_back(
        static_cast<std::size_t>(std::distance(boundaries.upper_bound(start), boundaries.upper_bound(joined.size()))));
  }
  if (joined != repaired) __builtin_trap();
  for (std::size_t i = 0; i + 1 < clusters.size(); ++i) {
    if (clusters[i] != clusters[0] || clusters[0] % 4096 != 0) __builtin_trap();
  }
  return 0;
}
