#pragma once

#include "common/bytes.h"

#include <boost/json.hpp>

#include <string>

// The bytes of a base64 argument of a command: empty when the argument is missing, not text or
// empty; otherwise strict standard base64. Throws HostError "Geçersiz base64: <key>" when it does
// not decode.
Bytes base64Argument(const boost::json::object &request, std::string_view key);

// ASCII letters in upper case, other characters as they are (command arguments such as formats).
std::string upperCased(std::string text);
