#pragma once

#include <filesystem>
#include <string>
#include <vector>

// Hands `file` to the desktop: runs `opener` (a program and its first arguments, `xdg-open` normally)
// with the file appended, detached, so that the installer the desktop starts outlives nothing of ours
// and is not waited for. False when no process could be made for it; whether the program then runs is
// the desktop's business.
bool openDetached(const std::vector<std::string> &opener, const std::filesystem::path &file);
