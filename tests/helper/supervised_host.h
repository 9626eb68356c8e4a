#pragma once

#include "helper/helper_service.h"

#include "support/temp_dir.h"

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

// Waits until `condition` holds, polling; false when `limit` passed first.
bool waitFor(const std::function<bool()> &condition, std::chrono::milliseconds limit);

// True when no process `pid` runs any more: gone, or a zombie of a parent that is not ours to reap.
bool processGone(pid_t pid);

// The supervisor's settings for the built host on a free loopback port, with a short period and its
// log in a private folder.
HelperService::Settings testSettings(const TempDir &dir);
