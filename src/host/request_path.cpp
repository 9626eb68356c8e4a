#include "request_path.h"

#include "dispatch.h"
#include "replies.h"
#include "request_arguments.h"
#include "request_parser.h"

#include "common/errors.h"
#include "common/json_access.h"

namespace {

constexpr std::string_view kNotAnObject = "Beklenen bir JSON nesnesiydi.";

// Only an object or an array may stand at the top level of a request.
class NotAContainer : public std::runtime_error {
public:
  NotAContainer() : std::runtime_error("JSON text must start with an object or an array.") {}
};

// Makes a parsed body the exchange's request; returns where the texts left in the body lie. Throws for
// a body that is not a JSON object.
std::map<std::string, std::string_view, std::less<>> adopt(Exchange &exchange, ParsedBody parsed) {
  if (!parsed.value.is_object() && !parsed.value.is_array()) throw NotAContainer();
  if (!parsed.value.is_object()) throw HostError(std::string(kNotAnObject), "ERROR");
  exchange.request = std::move(parsed.value.get_object());
  exchange.chunked = flag(*exchange.request, "chunked", false);
  return std::move(parsed.inPlace);
}

} // namespace

Exchange readRequest(std::string_view body) {
  Exchange exchange;
  try {
    adopt(exchange, parseLeavingInPlace(body, {}));
  } catch (const std::exception &error) {
    exchange.reply = failure(error);
  }
  return exchange;
}

Exchange readRequest(RequestBody &&body) {
  BodyParser parser(body.text(), kDocumentArguments);
  parser.arrivedUpTo(body.text().size());
  return readRequest(std::move(body), parser);
}

Exchange readRequest(RequestBody &&body, BodyParser &parser) {
  Exchange exchange;
  try {
    const auto inPlace = adopt(exchange, parser.finish());
    exchange.documents = RequestDocuments(std::move(body), inPlace);
  } catch (const std::exception &error) {
    exchange.request.reset(); // without its documents it is not the caller's request
    exchange.reply = failure(error);
  }
  body.release();
  return exchange;
}

void answer(Exchange &exchange) {
  if (!exchange.request) return;
  try {
    exchange.reply = handle(*exchange.request, exchange.documents);
  } catch (const std::exception &error) {
    exchange.reply = failure(error);
  }
}

Exchange answerRequest(RequestBody &&body) {
  Exchange exchange = readRequest(std::move(body));
  answer(exchange);
  return exchange;
}
