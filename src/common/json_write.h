#pragma once

#include "bytes.h"

#include <boost/json.hpp>

#include <string>
#include <string_view>

// Compact JSON as the host writes it: no white space, forward slashes unescaped, non-ASCII text as
// UTF-8, only quotes, backslashes and control characters escaped.
std::string compactJson(const boost::json::value &value);
std::string compactJson(const boost::json::object &object);

// A JSON string holding the base64 text of `data`, encoded in place (documents of tens of megabytes).
boost::json::string base64JsonString(BytesView data);

// Appends `text` as the inside of a JSON string literal.
void appendJsonEscaped(std::string &out, std::string_view text);
