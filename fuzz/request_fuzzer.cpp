#include "host/message_loop.h"
#include "host/request_arguments.h"
#include "host/request_parser.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <stdexcept>
#include <string>

namespace {

// What reading `body` gives, the texts left in place as positions in it, or the error; `splits` are the
// sizes that have arrived before the whole.
std::string reading(std::string_view body, std::initializer_list<std::size_t> splits) {
  try {
    BodyParser parser(body, kDocumentArguments);
    for (const std::size_t arrived : splits) parser.arrivedUpTo(arrived);
    parser.arrivedUpTo(body.size());
    const ParsedBody parsed = parser.finish();
    std::string text = boost::json::serialize(parsed.value);
    for (const auto &[key, inPlace] : parsed.inPlace)
      text += " " + key + "@" + std::to_string(inPlace.data() - body.data()) + "+" + std::to_string(inPlace.size());
    return text;
  } catch (const std::runtime_error &) {
    // Refused either way; the library may name a bad surrogate escape by where a part ended, so the
    // words may differ. What is read when nothing is refused must not.
    return "refused";
  }
}

} // namespace

// A request body, as the native-messaging channel hands it over, through to the frames of its reply;
// and the same body arriving in parts, split where its first bytes say, read as when it came whole.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char *>(data), size);
  const std::size_t first = size > 0 ? data[0] * size / 256 : 0, second = size > 1 ? first + data[1] * size / 512 : 0;
  if (reading(text, {}) != reading(text, {first, second})) __builtin_trap();

  RequestBody body(size);
  std::copy(data, data + size, body.data());
  std::size_t frames = 0;
  respond(
      std::move(body), [](const boost::json::object *, const boost::json::object &) {},
      [&](std::string_view) { ++frames; });
  if (frames == 0) __builtin_trap();
  return 0;
}
