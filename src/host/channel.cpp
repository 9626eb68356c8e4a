/*
 * Reads and writes length-prefixed JSON messages on file descriptors. A request is read whole into
 * one buffer; a reply is serialized, turned into one or more frame bodies by sendFrames, and each
 * body can be written with writeFrame. Failures to serialize or to fit become small replies of
 * their own, so the other side still gets an answer.
 */
#include "channel.h"

#include "chunking.h"
#include "replies.h"

#include "common/child_process.h"
#include "common/errors.h"
#include "common/json_write.h"

#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace Channel {

namespace {

constexpr std::string_view kTooLargeTurkish =
    "Yanıt tarayıcının tek mesaj sınırını (1 MB) aşıyor; parçalı istek (chunked) gerekir.";
constexpr std::string_view kTooLargeEnglish = "Reply exceeds the 1 MB native messaging limit; ask with chunked:true.";
constexpr std::string_view kNotChunkable = "Yanıt parçalara bölünemedi.";

} // namespace

std::optional<RequestBody> readMessage(int fd, const ArrivalSink &arrived) {
  std::uint32_t length = 0;
  if (!readExactly(fd, &length, sizeof length)) return std::nullopt;
  // Checked before the buffer is allocated. The body of a too long request stays unread, so the
  // next read would not begin at a frame.
  if (length == 0 || length > kMaxRequestBytes) return std::nullopt;
  RequestBody body(length);
  const auto progress = [&](std::size_t done) {
    if (arrived) arrived(body.text(), done);
  };
  if (!readExactly(fd, body.data(), length, progress)) return std::nullopt;
  return body;
}

std::string serialize(const boost::json::object &reply) {
  try {
    return compactJson(reply);
  } catch (const std::exception &) {
    return "{}";
  }
}

JsonParts serializeParts(const boost::json::object &reply) {
  try {
    return compactJsonParts(reply);
  } catch (const std::exception &) {
    JsonParts empty;
    // The part refers to the text kept in written, so both must stay together.
    empty.parts.push_back(empty.written.emplace_back("{}"));
    return empty;
  }
}

// The limit applies to the body without its prefix: 1,000,000 bytes still go as one frame,
// 1,000,001 do not. A joined body is a local string, so send must use or copy it before returning,
// as frames does.
void sendFrames(std::span<const std::string_view> data, bool chunked, const FrameSink &send) {
  std::size_t size = 0;
  for (const auto part : data) size += part.size();
  if (size <= kMaxFrameBytes) {
    if (data.size() == 1) return send(data.front());
    std::string joined;
    joined.reserve(size);
    for (const auto part : data) joined += part;
    return send(joined);
  }
  if (!chunked) {
    return send(Channel::serialize(
        {{"ok", false}, {"code", "TOO_LARGE"}, {"hata", kTooLargeTurkish}, {"error", kTooLargeEnglish}}));
  }
  if (!chunkFrames(data, kMaxFrameBytes, send))
    send(Channel::serialize(failure(HostError(std::string(kNotChunkable), "ERROR"))));
}

std::vector<std::string> frames(std::string_view data, bool chunked) {
  std::vector<std::string> collected;
  sendFrames(std::span(&data, 1), chunked, [&](std::string_view frame) { collected.emplace_back(frame); });
  return collected;
}

void writeFrame(int fd, std::string_view body) {
  const auto length = static_cast<std::uint32_t>(body.size());
  iovec parts[2] = {{const_cast<std::uint32_t *>(&length), sizeof length},
                    {const_cast<char *>(body.data()), body.size()}};
  std::size_t skip = 0; // bytes already written across both parts
  const std::size_t total = sizeof length + body.size();
  // A write may stop anywhere, so the remaining pieces are worked out anew from skip. With a
  // 10-byte body and 6 bytes written, the prefix uses up 4, the offset left is 2, and the next
  // write sends the last 8 bytes of the body.
  while (skip < total) {
    iovec rest[2];
    int count = 0;
    std::size_t offset = skip;
    for (const iovec &part : parts) {
      if (offset >= part.iov_len) {
        offset -= part.iov_len;
        continue;
      }
      rest[count++] = {static_cast<char *>(part.iov_base) + offset, part.iov_len - offset};
      offset = 0;
    }
    const ssize_t written = ::writev(fd, rest, count);
    // Interrupted by a signal before anything was written: try again with the same pieces.
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return; // the browser went away; nothing more can be said to it
    skip += static_cast<std::size_t>(written);
  }
}

} // namespace Channel
