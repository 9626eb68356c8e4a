#include "host/message_loop.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

// A request body, as the native-messaging channel hands it over, through to the frames of its reply.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  RequestBody body(size);
  std::copy(data, data + size, body.data());
  std::size_t frames = 0;
  respond(
      std::move(body), [](const boost::json::object *, const boost::json::object &) {},
      [&](std::string_view) { ++frames; });
  if (frames == 0) __builtin_trap();
  return 0;
}
