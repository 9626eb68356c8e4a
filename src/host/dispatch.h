#pragma once

#include <boost/json.hpp>

// Answers one request: `ping` (any value) gets `hello`, `recete` the prescription signer, otherwise
// the command named by `cmd`. Returns the command's reply or throws its error; never catches.
boost::json::object handle(const boost::json::object &request);
