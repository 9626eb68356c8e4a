#pragma once

#include <boost/json.hpp>

#include <string>

// `value` as JSON for a person to read: two blanks of indentation per level, "key" : value, members
// in sorted key order, slashes and non-ASCII text left as they are.
std::string prettyJson(const boost::json::value &value);
