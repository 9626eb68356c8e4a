#pragma once

#include "user_layout.h"

#include <filesystem>

// Moving files to the user's trash by the freedesktop.org trash rules, so that the user
// can restore them from any desktop's trash view.
namespace Trash {

// Moves `item` (a file or a whole folder, renamed in one step, never copied or deleted) into the trash
// of `layout`'s data folder, or into "<top of its file system>/.Trash-<uid>" when it lies on another
// file system, with an info/<name>.trashinfo record of its original path and the time. Answers where
// it went; throws std::filesystem::filesystem_error with the reason when it cannot be moved.
std::filesystem::path move(const std::filesystem::path &item, const UserLayout &layout);

// Whether `item` already lies in the files folder of a trash (the home trash of `layout` or a
// ".Trash-<uid>" of another file system).
bool holds(const std::filesystem::path &item, const UserLayout &layout);

} // namespace Trash
