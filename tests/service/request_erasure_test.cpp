#include "service/erasing_bytes.h"
#include "service/request_reader.h"

#include <gtest/gtest.h>

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

// A request may carry a PIN. These tests watch every block the program gives back to the allocator
// while a request is read and released, and count those that still hold the PIN: none may.

namespace {

// The PIN is kept masked, so that the test's own constant is no plain copy.
constexpr char kMask = 0x5A;
const std::string kMaskedPin = [] {
  std::string masked;
  for (char digit : std::string("830619472508")) masked += char(digit ^ kMask);
  return masked;
}();

std::atomic<bool> watching = false;
std::atomic<int> freedHoldingPin = 0;

bool holdsPin(const void *block) {
  const auto *bytes = static_cast<const char *>(block);
  std::size_t size = malloc_usable_size(const_cast<void *>(block));
  for (std::size_t at = 0; at + kMaskedPin.size() <= size; ++at) {
    std::size_t i = 0;
    while (i < kMaskedPin.size() && char(bytes[at + i] ^ kMask) == kMaskedPin[i]) ++i;
    if (i == kMaskedPin.size()) return true;
  }
  return false;
}

void released(void *block) {
  if (block && watching && holdsPin(block)) ++freedHoldingPin;
}

} // namespace

void *operator new(std::size_t size) {
  if (void *block = std::malloc(size ? size : 1)) return block;
  throw std::bad_alloc();
}
void operator delete(void *block) noexcept {
  released(block);
  std::free(block);
}
void operator delete(void *block, std::size_t) noexcept {
  released(block);
  std::free(block);
}

namespace {

using LocalHTTP::RequestReader;

// The PIN in plain form, in a buffer the test erases itself.
struct PlainRequest {
  explicit PlainRequest(const std::string &before, const std::string &after) {
    bytes.reserve(before.size() + kMaskedPin.size() + after.size());
    bytes.insert(bytes.end(), before.begin(), before.end());
    for (char masked : kMaskedPin) bytes.push_back(std::uint8_t(masked ^ kMask));
    bytes.insert(bytes.end(), after.begin(), after.end());
  }
  ~PlainRequest() { eraseBytes(bytes); }
  Bytes bytes;
};

TEST(RequestErasure, NoBlockHoldingThePinIsFreedUnerased) {
  const std::string body = "{\"cmd\":\"sign\",\"pin\":\"";
  const std::string padding(3000, ' '); // grows the buffers several times
  const struct {
    const char *name;
    std::string before, after;
    RequestReader::Outcome outcome;
  } cases[] = {
      {"body of declared length",
       "POST /api/ext HTTP/1.1\r\nContent-Length: " + std::to_string(body.size() + kMaskedPin.size() + 2 + 3000) +
           "\r\n\r\n" + body,
       "\"}" + padding, RequestReader::Outcome::complete},
      {"chunked body", "POST /api/ext HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n1000\r\n" + body,
       std::string(4096 - body.size() - 12, ' ') + "\r\n0\r\n\r\n", RequestReader::Outcome::complete},
      {"chunked body left unfinished", "POST /api/ext HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n1000\r\n" + body,
       padding, RequestReader::Outcome::needMore},
      {"body never completed", "POST /api/ext HTTP/1.1\r\nContent-Length: 9000\r\n\r\n" + body, padding,
       RequestReader::Outcome::needMore},
      {"PIN in a head too large", "GET / HTTP/1.1\r\nX-Pin: ", std::string(70000, 'x'), RequestReader::Outcome::reject},
  };
  LocalHTTP::ServerOptions limits;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    PlainRequest plain(c.before, c.after);
    freedHoldingPin = 0;
    watching = true;
    {
      RequestReader reader(limits);
      RequestReader::Step step;
      // Small pieces, so that the buffers grow and move many times.
      for (std::size_t at = 0; at < plain.bytes.size() && step.outcome == RequestReader::Outcome::needMore; at += 7)
        step = reader.feed(BytesView(plain.bytes).subspan(at, std::min<std::size_t>(7, plain.bytes.size() - at)));
      EXPECT_EQ(step.outcome, c.outcome);
      if (step.outcome == RequestReader::Outcome::complete) {
        // The server erases the body once the handler has answered.
        auto request = reader.takeRequest();
        eraseBytes(request.body);
      }
    }
    watching = false;
    EXPECT_EQ(freedHoldingPin, 0);
  }
}

} // namespace
