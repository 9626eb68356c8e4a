#pragma once

#include "chunking.h"

#include "common/json_write.h"

#include <boost/json.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Native messaging: every message is a 4-byte length in native byte order followed by that many
// bytes of UTF-8 JSON.
namespace Channel {

// Largest request body accepted (64 MiB), so that a large document can be sent for signing at once.
inline constexpr std::uint32_t kMaxRequestBytes = 64u << 20;

// Largest reply frame the browser accepts (the decimal million).
inline constexpr std::size_t kMaxFrameBytes = 1'000'000;

// A request body as read from the channel. Its buffer is not cleared before the read fills it, and
// `release` gives the memory back as soon as the body has been parsed.
class Body {
public:
  explicit Body(std::size_t size) : bytes_(new char[size]), size_(size) {}
  char *data() { return bytes_.get(); }
  std::string_view text() const { return {bytes_.get(), size_}; }
  void release() {
    bytes_.reset();
    size_ = 0;
  }

private:
  std::unique_ptr<char[]> bytes_;
  std::size_t size_;
};

// Reads one request frame from `fd`; nothing at end of input, for a truncated body, or for a length
// of 0 or above kMaxRequestBytes.
std::optional<Body> readMessage(int fd);

// Compact JSON, slashes unescaped, non-ASCII as UTF-8; "{}" if the reply cannot be serialized.
std::string serialize(const boost::json::object &reply);

// The same in parts, long document values referenced in the reply rather than copied (see JsonParts):
// valid while the reply lives unchanged.
JsonParts serializeParts(const boost::json::object &reply);

// Hands `send` the frame bodies that carry a serialized reply (given in parts): the reply itself when
// it fits; the "TOO_LARGE" reply when it does not and `chunked` is false; otherwise chunk frames cut
// on user-perceived characters.
void sendFrames(std::span<const std::string_view> data, bool chunked, const FrameSink &send);

// The same frame bodies collected in a list.
std::vector<std::string> frames(std::string_view data, bool chunked);

// Writes one frame (length prefix and body) in a single write.
void writeFrame(int fd, std::string_view body);

} // namespace Channel
