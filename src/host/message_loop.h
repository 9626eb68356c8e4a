#pragma once

#include "channel.h"

#include <boost/json.hpp>

#include <functional>
#include <string>
#include <vector>

// Records one exchange; the request is null when the body was not a JSON object.
using ExchangeRecorder = std::function<void(const boost::json::object *request, const boost::json::object &reply)>;

// Answers one request body, handing the reply's frame bodies to `send`: parses it, dispatches it, turns
// any error into an error reply, records the exchange, and frames the serialized reply. Never throws for
// bad input. The body is consumed so that its memory is released early.
void respond(Channel::Body &&body, const ExchangeRecorder &record, const FrameSink &send);

// Serves native messaging from `in` to `out` until the input ends or a frame is out of range.
void runMessageLoop(int in, int out);
