#pragma once

namespace Serve {

// Exit status of a service that could not open its port, so that its supervisor can tell.
inline constexpr int kCannotListenStatus = 3;

// The service mode: listens on 127.0.0.1 at Serve::port() and answers with Serve::route until the
// process is killed. When the port cannot be opened, then or later, prints one line on standard error
// and ends the process with kCannotListenStatus.
[[noreturn]] void run();

} // namespace Serve
