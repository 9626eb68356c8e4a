#pragma once

#include <mutex>

namespace Serve {

// Held while the device list is built and while a command runs, so that card access stays single-file
// across the service's handler threads. Taken before the card layer's own lock, never after it.
std::mutex &cardGate();

} // namespace Serve
