#pragma once

#include "common/child_process.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Speaks native messaging to a host program the way a browser does: starts it, writes request frames
// to its standard input and reads reply frames from its standard output.
class NativeMessagingClient {
public:
  // The longest reply frame read; a browser accepts no more than this from a host.
  static constexpr std::uint32_t kMaxReplyFrameBytes = 1'000'000;

  explicit NativeMessagingClient(const ChildProcess::Options &host);

  // Writes one frame with `body`; false when the host no longer reads.
  bool send(std::string_view body);
  // Writes a raw length prefix and body, for frames a browser would never send.
  bool sendRaw(std::uint32_t length, std::string_view body);

  // The next frame's body; nothing at the end of the host's output.
  std::optional<std::string> readFrame();

  // The frames of one whole reply as read: a plain frame, or as many frames as the first chunk frame
  // announces. Nothing when the output ends first.
  std::optional<std::vector<std::string>> readReplyFrames();

  // The reply those frames carry: a plain frame as it is, or the rejoined `data` of chunk frames
  // 0 … of−1. Throws std::runtime_error when the chunk frames are out of order or malformed.
  static std::string joinReply(const std::vector<std::string> &frames);

  // One whole reply, read and joined; the frames that carried it are appended to `frames` when given.
  std::optional<std::string> readReply(std::vector<std::string> *frames = nullptr);

  // Ends the host's input and waits for it to exit.
  ChildProcess::Exit finish();

  // The host's process, for signals.
  pid_t hostPid() const { return host_.pid(); }

  // The host's own peak memory so far (see ChildProcess::peakMemoryKiB).
  long hostPeakMemoryKiB() const { return host_.peakMemoryKiB(); }

private:
  ChildProcess host_;
};
