#pragma once

#include <filesystem>
#include <string>
#include <vector>

// Hands `file` to the desktop: runs `opener` (a program, looked up in PATH, and its first arguments,
// `xdg-open` normally) with the file appended, in a session of its own, and returns without waiting for
// it. False when the program could not be started (not found, not executable); what it does once
// started is the desktop's business.
bool openDetached(const std::vector<std::string> &opener, const std::filesystem::path &file);
