#pragma once

#include "card/pin.h"

#include <boost/json.hpp>

#include <exception>
#include <string>

// The error reply of any error: `ok` false, `hata` and `error` with its description, `code`, and the
// PIN-attempt flags of a card error. Never fails.
boost::json::object failure(const std::exception &error);

// Throws the "PIN_REQUIRED" host error when `pin` is empty.
void requirePIN(const Pin &pin);

// A host error becomes a card error with the same message and code, empty details and no PIN mark;
// any other error, or none, comes back unchanged. Used where a card-layer result is expected.
std::exception_ptr hostToCard(std::exception_ptr error);
