#pragma once

#include "service_state.h"

#include <cstdint>
#include <string_view>

// Who answers GET /api/health on the service port.
namespace HealthProbe {

// The state an answer means: only status 200 with a body counts; a body that is not a JSON object is
// `other`; "via" = "helper" is the helper's host, "product" = "Velmora" without it a host of another
// program of the product, any other product or none is `other`.
ServiceState classify(long status, std::string_view body);

// Asks 127.0.0.1:`port` once; `stopped` when nothing answers within 1.5 seconds.
ServiceState measure(std::uint16_t port);

} // namespace HealthProbe
