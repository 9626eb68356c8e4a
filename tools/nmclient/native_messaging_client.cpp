/*
 * Starts a host program and exchanges frames with it, each a 32-bit length followed by that many
 * bytes. A reply is one plain frame or a run of chunk frames: the first frame tells how many more
 * to read, and joining then checks their order and concatenates their data. Frames carry no
 * request number, so replies are matched to requests by order alone.
 */
#include "native_messaging_client.h"

#include <boost/json.hpp>

#include <iterator>
#include <stdexcept>

namespace {

struct Chunk {
  std::int64_t index;
  std::int64_t count;
  std::string data;
};

// A chunk frame is an object with exactly the keys `chunk`, `of` and `data`.
std::optional<Chunk> asChunk(std::string_view frame) {
  boost::system::error_code error;
  const boost::json::value value = boost::json::parse(frame, error);
  if (error || !value.is_object()) return std::nullopt;
  const auto &object = value.get_object();
  // With the count checked, a plain reply that has these keys among others is not taken for a
  // chunk.
  if (object.size() != 3) return std::nullopt;
  const auto *index = object.if_contains("chunk");
  const auto *count = object.if_contains("of");
  const auto *data = object.if_contains("data");
  if (!index || !count || !data || !index->is_int64() || !count->is_int64() || !data->is_string()) return std::nullopt;
  return Chunk{index->get_int64(), count->get_int64(), std::string(data->get_string())};
}

} // namespace

NativeMessagingClient::NativeMessagingClient(const ChildProcess::Options &host) : host_(host) {}

bool NativeMessagingClient::send(std::string_view body) {
  return sendRaw(static_cast<std::uint32_t>(body.size()), body);
}

bool NativeMessagingClient::sendRaw(std::uint32_t length, std::string_view body) {
  // The length goes out as it lies in memory, because native messaging uses the machine's own byte
  // order.
  return writeAll(host_.input(), &length, sizeof length) && writeAll(host_.input(), body.data(), body.size());
}

std::optional<std::string> NativeMessagingClient::readFrame() {
  std::uint32_t length = 0;
  if (!readExactly(host_.output(), &length, sizeof length)) return std::nullopt;
  // Checked before the buffer is allocated, so a wrong prefix cannot ask for up to 4 GiB. Exactly
  // 1,000,000 bytes still pass.
  if (length > kMaxReplyFrameBytes) throw std::runtime_error("reply frame of " + std::to_string(length) + " bytes");
  std::string body(length, '\0');
  if (!readExactly(host_.output(), body.data(), length)) return std::nullopt;
  return body;
}

std::optional<std::vector<std::string>> NativeMessagingClient::readReplyFrames() {
  auto first = readFrame();
  if (!first) return std::nullopt;
  // Parsed before the frame is moved away; the chunk holds its own copy of the data.
  const auto chunk = asChunk(*first);
  std::vector<std::string> frames;
  frames.push_back(std::move(*first));
  if (!chunk) return frames;
  // A count of 3 reads two more frames; a count of 1 or less reads none.
  for (std::int64_t i = 1; i < chunk->count; ++i) {
    auto next = readFrame();
    if (!next) return std::nullopt;
    frames.push_back(std::move(*next));
  }
  return frames;
}

std::string NativeMessagingClient::joinReply(const std::vector<std::string> &frames) {
  if (frames.empty()) throw std::runtime_error("no reply frame");
  auto chunk = asChunk(frames.front());
  if (!chunk) {
    if (frames.size() != 1) throw std::runtime_error("a chunk frame was expected");
    return frames.front();
  }
  std::string joined;
  const auto count = static_cast<std::int64_t>(frames.size());
  for (std::int64_t expected = 0; expected < count; ++expected) {
    // The first frame was already parsed above, so only later ones are parsed here.
    if (expected > 0) chunk = asChunk(frames[static_cast<std::size_t>(expected)]);
    if (!chunk) throw std::runtime_error("a chunk frame was expected");
    // `count` is the number of frames given, so a missing or surplus frame throws here too.
    if (chunk->index != expected || chunk->count != count) throw std::runtime_error("chunk frames out of order");
    joined += chunk->data;
  }
  return joined;
}

std::optional<std::string> NativeMessagingClient::readReply(std::vector<std::string> *frames) {
  auto read = readReplyFrames();
  if (!read) return std::nullopt;
  std::string reply = joinReply(*read);
  // The frames are handed over only after joining succeeded; a throw leaves the caller's vector as
  // it was.
  if (frames)
    frames->insert(frames->end(), std::make_move_iterator(read->begin()), std::make_move_iterator(read->end()));
  return reply;
}

ChildProcess::Exit NativeMessagingClient::finish() {
  // End of input tells the host that no request follows; a host still reading would otherwise keep
  // wait() from returning.
  host_.closeInput();
  return host_.wait();
}
