#pragma once

#include "parse_status.h"

#include "common/bytes.h"

#include <cstddef>
#include <cstdint>
#include <optional>

namespace LocalHTTP {

// Decodes a chunked request body as it arrives. Each call sees all body bytes received so far and
// continues where the previous one stopped, so a body arriving in many pieces is read once.
// Chunk extensions after ";" are ignored; the body is complete at the zero-size chunk line, without
// waiting for trailers or the final CR LF, and the two bytes after each chunk's data are not examined.
class ChunkedBodyDecoder {
public:
  // A chunk larger than `maxChunkSize` is bad: it could never arrive within the body limit.
  explicit ChunkedBodyDecoder(std::uint64_t maxChunkSize) : maxChunkSize_(maxChunkSize) {}
  ~ChunkedBodyDecoder();
  ChunkedBodyDecoder(const ChunkedBodyDecoder &) = delete;
  ChunkedBodyDecoder &operator=(const ChunkedBodyDecoder &) = delete;

  // `raw` must begin with the bytes of the previous call. Once done or bad, the answer stays.
  ParseStatus decode(BytesView raw);

  // The data of the chunks decoded so far; the whole body once decode answered done.
  Bytes &body() { return body_; }

private:
  std::uint64_t maxChunkSize_;
  ParseStatus status_ = ParseStatus::needMore;
  std::size_t lineStart_ = 0;                 // where the next chunk-size line begins
  std::size_t searchFrom_ = 0;                // where the search for that line's CR LF resumes
  std::optional<std::uint64_t> pendingChunk_; // the size of a chunk whose data has not all arrived
  std::size_t dataStart_ = 0;                 // where that chunk's data begins
  Bytes body_;
};

} // namespace LocalHTTP
