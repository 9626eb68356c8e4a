#include "service/chunked_body.h"
#include "service/http_head.h"
#include "service/request_reader.h"

#include <cstddef>
#include <cstdint>
#include <string>

// Bytes from a client, read as an HTTP request head, as a chunked body and as a whole exchange. None
// may crash, hang or allocate without bound, and the answer must not depend on how the bytes were cut
// into receives.
namespace {

using LocalHTTP::ChunkedBodyDecoder;
using LocalHTTP::ParseStatus;
using LocalHTTP::RequestReader;

// Small limits, so that inputs of a few kilobytes reach every limit.
LocalHTTP::ServerOptions smallLimits() {
  LocalHTTP::ServerOptions limits;
  limits.maxHead = 512;
  limits.maxBody = 2048;
  limits.bodySlack = 256;
  return limits;
}

struct Answer {
  RequestReader::Outcome outcome = RequestReader::Outcome::needMore;
  int status = 0;
  int continues = 0;
  Bytes body;
  bool operator==(const Answer &) const = default;
};

// Feeds `bytes` in pieces whose sizes come from `cuts` (one byte each, 0 meaning "the rest").
Answer exchange(BytesView bytes, BytesView cuts) {
  RequestReader reader(smallLimits());
  Answer answer;
  std::size_t cut = 0;
  while (!bytes.empty() && answer.outcome == RequestReader::Outcome::needMore) {
    std::size_t size = cut < cuts.size() && cuts[cut] != 0 ? cuts[cut] : bytes.size();
    ++cut;
    size = std::min(size, bytes.size());
    auto step = reader.feed(bytes.first(size));
    bytes = bytes.subspan(size);
    answer.outcome = step.outcome;
    answer.status = step.status;
    answer.continues += step.sendContinue;
  }
  if (answer.outcome == RequestReader::Outcome::complete) answer.body = reader.takeRequest().body;
  return answer;
}

void dechunkBothWays(BytesView raw) {
  ChunkedBodyDecoder whole(smallLimits().maxBody);
  ParseStatus once = whole.decode(raw);
  ChunkedBodyDecoder pieces(smallLimits().maxBody);
  ParseStatus stepwise = ParseStatus::needMore;
  for (std::size_t size = 0; size <= raw.size(); size += 7) stepwise = pieces.decode(raw.first(size));
  stepwise = pieces.decode(raw);
  if (once != stepwise) __builtin_trap();
  if (once == ParseStatus::done && whole.body() != pieces.body()) __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  BytesView input(data, size);
  // The first bytes, up to a zero, say how to cut the rest into receives.
  std::size_t cutsEnd = 0;
  while (cutsEnd < input.size() && cutsEnd < 16 && input[cutsEnd] != 0) ++cutsEnd;
  BytesView cuts = input.first(cutsEnd);
  BytesView bytes = input.subspan(std::min(cutsEnd + 1, input.size()));

  LocalHTTP::parseHead(bytes);
  LocalHTTP::parseContentLength(asText(bytes));
  dechunkBothWays(bytes);
  Answer whole = exchange(bytes, {});
  Answer cut = exchange(bytes, cuts);
  if (whole.outcome != cut.outcome || whole.status != cut.status || whole.body != cut.body) __builtin_trap();
  if (whole.continues > 1 || cut.continues > 1) __builtin_trap();
  return 0;
}
