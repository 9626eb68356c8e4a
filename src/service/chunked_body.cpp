#include "chunked_body.h"

#include "erasing_bytes.h"
#include "protocol_text.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <string_view>

namespace LocalHTTP {

namespace {

// Hexadecimal digits only (no sign, no prefix) that fit 64 bits.
std::optional<std::uint64_t> hexValue(std::string_view digits) {
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value, 16);
  if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

// The chunk size of a size line: the text before any ";", without surrounding spaces and tabs.
std::optional<std::uint64_t> chunkSize(std::string_view line) {
  return hexValue(trimmedWhitespace(line.substr(0, line.find(';'))));
}

} // namespace

ChunkedBodyDecoder::~ChunkedBodyDecoder() { eraseBytes(body_); }

ParseStatus ChunkedBodyDecoder::decode(BytesView raw) {
  std::string_view text = asText(raw);
  // Every turn consumes a size line or a chunk, so the loop ends within the received bytes.
  while (status_ == ParseStatus::needMore) {
    if (pendingChunk_) {
      std::size_t available = raw.size() - dataStart_;
      if (available < 2 || available - 2 < *pendingChunk_) break;
      appendErasingOld(body_, raw.subspan(dataStart_, *pendingChunk_));
      lineStart_ = searchFrom_ = dataStart_ + *pendingChunk_ + 2;
      pendingChunk_.reset();
      continue;
    }
    auto lineEnd = text.find("\r\n", searchFrom_);
    if (lineEnd == std::string_view::npos) {
      // A CR at the very end may yet be followed by its LF.
      searchFrom_ = std::max(lineStart_, text.empty() ? 0 : text.size() - 1);
      break;
    }
    auto size = chunkSize(text.substr(lineStart_, lineEnd - lineStart_));
    if (!size || *size > maxChunkSize_) {
      status_ = ParseStatus::bad;
    } else if (*size == 0) {
      status_ = ParseStatus::done;
    } else {
      pendingChunk_ = size;
      dataStart_ = lineEnd + 2;
    }
  }
  return status_;
}

} // namespace LocalHTTP
