#pragma once

#include <string_view>

// Whether version `a` is newer than version `b`. Both are dotted numbers: empty parts are dropped, a
// part that is not a number counts as 0, and a missing position counts as 0 ("13.0" equals "13.0.0").
bool isNewerVersion(std::string_view a, std::string_view b);
