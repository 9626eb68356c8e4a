#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

// Real browsers run only in network and process namespaces of their own with nothing but loopback: they
// try outside addresses otherwise, and everything they start ends with the namespace's first process.

inline constexpr const char *kPython = "/usr/bin/python3"; // Debian's own; a version manager's shim starts slowly

// Why `browser` cannot run that way here, or nothing when it can.
std::optional<std::string> browserUnavailable(const char *browser);

// The arguments that run the command appended to them with `environment` added, as the first process of
// fresh network and process namespaces whose loopback is up. unshare ignores SIGTERM while it waits, so a
// run that overstays ends by the SIGKILL that follows a grace period.
std::vector<std::string> inLoopbackNamespace(const std::map<std::string, std::string> &environment);
