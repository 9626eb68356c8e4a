#pragma once

#include "common/sync_http.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// One exchange with the product's service on this machine, for the helper's probes.
namespace LoopbackService {

struct Answer {
  long status = 0;
  std::string body;
};

// Sends `request` to http://127.0.0.1:`port``path`, never through a proxy of the environment (which
// cannot reach this machine's loopback); nothing when no answer came (nothing listening, the time ran
// out, the answer passed the request's size limit).
std::optional<Answer> ask(std::uint16_t port, std::string_view path, HTTPRequest request);

} // namespace LoopbackService
