#include "message_loop.h"

#include "journal.h"
#include "memory_release.h"
#include "request_path.h"

void respond(RequestBody &&body, const ExchangeRecorder &record, const FrameSink &send) {
  Exchange exchange = answerRequest(std::move(body));
  record(exchange.requestOrNull(), exchange.reply);
  exchange.releaseRequest();
  // The reply stays alive while it is framed: its long values are framed from where they lie.
  const JsonParts data = Channel::serializeParts(exchange.reply);
  Channel::sendFrames(data.parts, exchange.chunked, send);
}

void runMessageLoop(int in, int out) {
  while (auto body = Channel::readMessage(in)) {
    respond(std::move(*body), Journal::record, [out](std::string_view frame) { Channel::writeFrame(out, frame); });
    releaseFreedMemory(); // a large request's memory is not kept while the browser is idle
  }
}
