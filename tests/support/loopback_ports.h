#pragma once

#include <cstdint>

// A TCP port on 127.0.0.1 that was free when asked. Throws std::runtime_error when none can be had.
std::uint16_t freeLoopbackPort();

// Whether something accepts connections on 127.0.0.1 at `port` now.
bool loopbackAccepts(std::uint16_t port);
