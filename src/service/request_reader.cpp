#include "request_reader.h"

#include "erasing_bytes.h"
#include "http_head.h"
#include "protocol_text.h"

#include <algorithm>
#include <string_view>

namespace LocalHTTP {

namespace {

// The least room offered for a receive.
constexpr std::size_t kSmallestReceive = 16 * 1024;

constexpr int kBadRequest = 400;
constexpr int kPayloadTooLarge = 413;
constexpr int kHeadTooLarge = 431;

RequestReader::Step reject(int status) { return {RequestReader::Outcome::reject, status, false}; }

bool asksForContinue(const Request &request) {
  auto expect = request.header("expect");
  return expect && lowerAscii(*expect) == "100-continue";
}

bool isChunked(const Request &request) {
  auto encoding = request.header("transfer-encoding");
  return encoding && lowerAscii(*encoding).find("chunked") != std::string::npos;
}

} // namespace

RequestReader::~RequestReader() { eraseBytes(buffer_); }

std::span<std::uint8_t> RequestReader::receiveSpace(std::size_t size) {
  spaceOffset_ = buffer_.size();
  // Room grows with what has arrived, so that a small request costs a small buffer.
  size = std::min(size, std::max(kSmallestReceive, spaceOffset_));
  // A body of declared length is read up to its end and no further, into room made for all of it at
  // once, so the buffer never moves (and leaves no copy) while it arrives.
  const bool fixedBody = request_ && !chunked_;
  if (fixedBody) size = std::min<std::size_t>(size, contentLength_ - spaceOffset_);
  reserveErasingOld(buffer_, fixedBody ? std::size_t(contentLength_) : spaceOffset_ + size);
  buffer_.resize(spaceOffset_ + size);
  return std::span(buffer_).subspan(spaceOffset_);
}

RequestReader::Step RequestReader::received(std::size_t size) {
  buffer_.resize(spaceOffset_ + std::min(size, buffer_.size() - spaceOffset_));
  if (settled_) return {};
  bool sendContinue = false;
  if (!request_) {
    Step head = readHead();
    if (!request_) {
      settled_ = head.outcome != Outcome::needMore;
      return head;
    }
    sendContinue = head.sendContinue;
  }
  // The body may have come with the head.
  Step step = readBody();
  step.sendContinue = sendContinue;
  settled_ = step.outcome != Outcome::needMore;
  return step;
}

RequestReader::Step RequestReader::feed(BytesView bytes) {
  // receiveSpace may offer less than asked for (never more than a declared body still needs).
  Step step;
  bool sendContinue = false;
  while (!bytes.empty() && !settled_) {
    auto space = receiveSpace(bytes.size());
    std::copy_n(bytes.begin(), space.size(), space.begin());
    bytes = bytes.subspan(space.size());
    step = received(space.size());
    sendContinue = sendContinue || step.sendContinue;
  }
  step.sendContinue = sendContinue;
  return step;
}

RequestReader::Step RequestReader::readHead() {
  auto headEnd = findHeadEnd(buffer_, headSearchFrom_, limits_.maxHead);
  if (!headEnd) {
    if (buffer_.size() > limits_.maxHead) return reject(kHeadTooLarge);
    headSearchFrom_ = headSearchResume(buffer_.size(), limits_.maxHead);
    return {};
  }
  auto request = parseHead(BytesView(buffer_).first(*headEnd - std::string_view("\r\n\r\n").size()));
  if (!request) return reject(kBadRequest);
  auto declared = request->header("content-length");
  auto length = declared ? parseContentLength(*declared) : std::uint64_t(0);
  if (!length) return reject(kBadRequest);
  if (*length > limits_.maxBody) return reject(kPayloadTooLarge);

  bodyStart_ = *headEnd;
  contentLength_ = *length;
  if (isChunked(*request)) {
    chunked_.emplace(limits_.maxBody + limits_.bodySlack);
  } else {
    // The body gets a buffer of its own, which becomes the request's body, so the head need not be
    // moved out of it. What came with the head is all it holds for now: the room for the rest is made
    // by the next receive, which for a large body happens on the server's bulk thread.
    BytesView arrived = BytesView(buffer_).subspan(bodyStart_);
    surplus_ = arrived.size() > contentLength_;
    arrived = arrived.first(std::min<std::size_t>(arrived.size(), contentLength_));
    Bytes body(arrived.begin(), arrived.end());
    eraseBytes(buffer_);
    buffer_ = std::move(body);
    bodyStart_ = 0;
  }
  bool sendContinue = asksForContinue(*request);
  request_ = std::move(request);
  return {Outcome::needMore, 0, sendContinue};
}

RequestReader::Step RequestReader::readBody() {
  BytesView raw = BytesView(buffer_).subspan(bodyStart_);
  // A complete body is served whatever follows it, so the answer does not depend on how the bytes
  // were cut into receives.
  if (chunked_ && chunked_->decode(raw) == ParseStatus::done) {
    request_->body = std::move(chunked_->body());
    return {Outcome::complete, 0, false};
  }
  if (!chunked_ && raw.size() >= contentLength_) return takeFixedBody();
  if (raw.size() > limits_.maxBody + limits_.bodySlack) return reject(kPayloadTooLarge);
  // An unfinished or malformed chunked body gets no answer: the exchange waits until the peer closes,
  // sends too much or falls silent.
  return {};
}

RequestReader::Step RequestReader::takeFixedBody() {
  endedExactly_ = !surplus_;
  request_->body = std::move(buffer_);
  buffer_.clear();
  return {Outcome::complete, 0, false};
}

Request RequestReader::takeRequest() {
  Request request = std::move(*request_);
  request_.reset();
  return request;
}

} // namespace LocalHTTP
