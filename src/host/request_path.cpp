#include "request_path.h"

#include "dispatch.h"
#include "replies.h"

#include "common/errors.h"
#include "common/json_access.h"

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

Exchange readRequest(std::string_view body) {
  Exchange exchange;
  try {
    boost::json::value parsed = parseRequest(body);
    if (!parsed.is_object()) throw HostError(std::string(kNotAnObject), "ERROR");
    exchange.request = std::move(parsed.get_object());
    exchange.chunked = flag(*exchange.request, "chunked", false);
  } catch (const std::exception &error) {
    exchange.reply = failure(error);
  }
  return exchange;
}

Exchange readRequest(RequestBody &&body) {
  Exchange exchange = readRequest(body.text());
  body.release();
  return exchange;
}

void answer(Exchange &exchange) {
  if (!exchange.request) return;
  try {
    exchange.reply = handle(*exchange.request);
  } catch (const std::exception &error) {
    exchange.reply = failure(error);
  }
}

Exchange answerRequest(RequestBody &&body) {
  Exchange exchange = readRequest(std::move(body));
  answer(exchange);
  return exchange;
}
