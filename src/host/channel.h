#pragma once

#include "chunking.h"
#include "request_body.h"

#include "common/json_write.h"

#include <boost/json.hpp>

#include <cstdint>
#include <functional>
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

// Told, while a frame arrives, of the frame's whole buffer and how many of its bytes are there so far.
using ArrivalSink = std::function<void(std::string_view frame, std::size_t arrived)>;

// Reads one request frame from `fd`; nothing at end of input, for a truncated body, or for a length
// of 0 or above kMaxRequestBytes. `arrived`, when given, is told of every part as it comes.
std::optional<RequestBody> readMessage(int fd, const ArrivalSink &arrived = {});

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
