#include "message_loop.h"

#include "channel.h"
#include "dispatch.h"
#include "journal.h"
#include "replies.h"

#include "common/errors.h"
#include "common/json_access.h"

#include <optional>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {

constexpr std::string_view kNotAnObject = "Beklenen bir JSON nesnesiydi.";

// Only an object or an array may stand at the top level of a request.
class NotAContainer : public std::runtime_error {
public:
  NotAContainer() : std::runtime_error("JSON text must start with an object or an array.") {}
};

boost::json::value parseRequest(std::string_view body) {
  boost::system::error_code error;
  boost::json::value value = boost::json::parse(body, error);
  if (error) throw std::runtime_error(error.message());
  if (!value.is_object() && !value.is_array()) throw NotAContainer();
  return value;
}

} // namespace

void respond(Channel::Body &&body, const ExchangeRecorder &record, const FrameSink &send) {
  std::optional<boost::json::object> request;
  boost::json::object reply;
  bool chunked = false;
  try {
    boost::json::value parsed = parseRequest(body.text());
    body.release();
    if (!parsed.is_object()) throw HostError(std::string(kNotAnObject), "ERROR");
    request = std::move(parsed.get_object());
  } catch (const std::exception &error) {
    reply = failure(error);
  }
  if (request) {
    chunked = flag(*request, "chunked", false);
    try {
      reply = handle(*request);
    } catch (const std::exception &error) {
      reply = failure(error);
    }
  }
  record(request ? &*request : nullptr, reply);
  request.reset();
  // The reply stays alive while it is framed: its long values are framed from where they lie.
  const JsonParts data = Channel::serializeParts(reply);
  Channel::sendFrames(data.parts, chunked, send);
}

void runMessageLoop(int in, int out) {
  while (auto body = Channel::readMessage(in)) {
    respond(std::move(*body), Journal::record, [out](std::string_view frame) { Channel::writeFrame(out, frame); });
#ifdef __GLIBC__
    ::malloc_trim(0); // a large request's memory is not kept while the browser is idle
#endif
  }
}
