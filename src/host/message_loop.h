#pragma once

#include "channel.h"
#include "request_body.h"

#include <boost/json.hpp>

#include <functional>

// Records one exchange; the request is null when the body was not a JSON object.
using ExchangeRecorder = std::function<void(const boost::json::object *request, const boost::json::object &reply)>;

// Answers one native-messaging request body, handing the reply's frame bodies to `send`: answers the
// request, records the exchange, and frames the serialized reply. Never throws for bad input. The body
// is consumed so that its memory is erased and released early.
void respond(RequestBody &&body, const ExchangeRecorder &record, const FrameSink &send);

// Serves native messaging from `in` to `out` until the input ends or a frame is out of range.
void runMessageLoop(int in, int out);
