#pragma once

#include <boost/json.hpp>

#include <optional>
#include <string>

// The verdict of a `verify` reply in words, one "label: value" line each, for a person at a terminal.
// Nothing for a reply that is not a verification verdict (no boolean `valid`).
std::optional<std::string> verdictText(const boost::json::object &reply);
