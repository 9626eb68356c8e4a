#include "message_loop.h"

#include "journal.h"
#include "memory_release.h"
#include "request_arguments.h"
#include "request_path.h"

#include <optional>

namespace {

void reply(Exchange exchange, const ExchangeRecorder &record, const FrameSink &send) {
  record(exchange.requestOrNull(), exchange.reply);
  exchange.releaseRequest();
  // The reply stays alive while it is framed: its long values are framed from where they lie.
  const JsonParts data = Channel::serializeParts(exchange.reply);
  Channel::sendFrames(data.parts, exchange.chunked, send);
}

} // namespace

void respond(RequestBody &&body, const ExchangeRecorder &record, const FrameSink &send) {
  reply(answerRequest(std::move(body)), record, send);
}

void runMessageLoop(int in, int out) {
  const FrameSink send = [out](std::string_view frame) { Channel::writeFrame(out, frame); };
  for (;;) {
    // A large request is read while the rest of it is still on its way through the pipe.
    std::optional<BodyParser> parser;
    auto body = Channel::readMessage(in, [&parser](std::string_view frame, std::size_t arrived) {
      if (!parser) parser.emplace(frame, kDocumentArguments);
      parser->arrivedUpTo(arrived);
    });
    if (!body) return;
    Exchange exchange = readRequest(std::move(*body), *parser); // a body that arrived was read as it came
    answer(exchange);
    reply(std::move(exchange), Journal::record, send);
    releaseFreedMemory(); // a large request's memory is not kept while the browser is idle
  }
}
