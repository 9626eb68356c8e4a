#pragma once

#include "chunked_body.h"
#include "http_message.h"
#include "server_options.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace LocalHTTP {

// The reading side of one exchange, without the socket: received bytes go in, and it says whether to
// wait for more, to answer with one of the server's own error statuses, or that the request is
// complete. One request per connection: once it has answered reject or complete it takes no more bytes.
class RequestReader {
public:
  enum class Outcome { needMore, reject, complete };
  struct Step {
    Outcome outcome = Outcome::needMore;
    int status = 0;            // with reject: 400, 413 or 431
    bool sendContinue = false; // the head asked for "100 Continue"; answer it now, once
  };

  explicit RequestReader(const ServerOptions &limits) : limits_(limits) {}
  ~RequestReader(); // erases what was received
  RequestReader(const RequestReader &) = delete;
  RequestReader &operator=(const RequestReader &) = delete;

  // Room for up to `size` more bytes (perhaps less), to be filled by a receive and then committed with
  // `received`.
  std::span<std::uint8_t> receiveSpace(std::size_t size);
  // Commits `size` bytes written into the last receiveSpace and reads as far as they allow.
  Step received(std::size_t size);
  // receiveSpace and received for bytes that are already in memory, as many times as they need.
  Step feed(BytesView bytes);

  // The complete request, its body included; only after `complete`, and only once.
  Request takeRequest();
  // Whether the request is complete, had a declared length, and nothing arrived after it: the client
  // has sent all it meant to, so the connection can close at once without resetting it.
  bool endedExactly() const { return endedExactly_; }
  // Whether the head has been read and announces a body of at least `size` bytes, or a chunked one.
  bool announcesBodyOf(std::size_t size) const { return request_ && (chunked_ || contentLength_ >= size); }

private:
  Step readHead();
  Step readBody();
  Step takeFixedBody();

  ServerOptions limits_;
  Bytes buffer_;
  std::size_t spaceOffset_ = 0; // where the last receiveSpace began
  std::size_t headSearchFrom_ = 0;
  std::optional<Request> request_;
  std::size_t bodyStart_ = 0;
  std::uint64_t contentLength_ = 0;
  std::optional<ChunkedBodyDecoder> chunked_;
  bool surplus_ = false; // bytes came after the declared body
  bool settled_ = false;
  bool endedExactly_ = false;
};

} // namespace LocalHTTP
