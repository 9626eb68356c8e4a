#pragma once

#include <boost/json.hpp>

#include <string>

// Lenient accessors for request arguments: a missing key or a value of another type gives the default.

// The value of `key` when it is a JSON string, otherwise the empty text.
std::string text(const boost::json::object &request, std::string_view key);

// The same without a copy: a view into the request, valid while the request lives.
std::string_view textView(const boost::json::object &request, std::string_view key);

// The value of `key` when it is a JSON boolean (the numbers 1 and 0 count as true and false),
// otherwise `fallback`.
bool flag(const boost::json::object &request, std::string_view key, bool fallback);
