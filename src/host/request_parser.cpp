#include "request_parser.h"

#include <boost/json/basic_parser_impl.hpp>
#include <openssl/crypto.h>

#include <algorithm>
#include <new>
#include <stdexcept>

namespace json = boost::json;

namespace {

// Memory for the parser's work, erased when given back: values pass through it on their way into the
// request, a PIN among them.
class ErasingResource : public json::memory_resource {
  void *do_allocate(std::size_t size, std::size_t) override { return ::operator new(size); }
  void do_deallocate(void *block, std::size_t size, std::size_t) override {
    OPENSSL_cleanse(block, size);
    ::operator delete(block);
  }
  bool do_is_equal(const json::memory_resource &other) const noexcept override { return this == &other; }
};

ErasingResource erasingResource;

// Builds the value as boost::json's own parser does, through a value stack, and watches the members
// of the top-level object for the keys whose text may stay in the body.
class Handler {
public:
  static constexpr std::size_t max_object_size = json::object::max_size();
  static constexpr std::size_t max_array_size = json::array::max_size();
  static constexpr std::size_t max_key_size = json::string::max_size();
  static constexpr std::size_t max_string_size = json::string::max_size();

  Handler(std::string_view body, std::span<const std::string_view> keys, ParsedBody &parsed)
      : stack(json::storage_ptr(&erasingResource)), body_(body), keys_(keys), parsed_(parsed) {
    stack.reset();
  }

  json::value_stack stack;

  bool on_document_begin(json::error_code &) { return true; }
  bool on_document_end(json::error_code &) { return true; }
  bool on_object_begin(json::error_code &) {
    if (depth_++ == 0) topIsObject_ = true;
    return true;
  }
  bool on_object_end(std::size_t n, json::error_code &) {
    --depth_;
    stack.push_object(n);
    return true;
  }
  bool on_array_begin(json::error_code &) {
    ++depth_;
    return true;
  }
  bool on_array_end(std::size_t n, json::error_code &) {
    --depth_;
    stack.push_array(n);
    return true;
  }
  bool on_key_part(json::string_view part, std::size_t, json::error_code &) {
    stack.push_chars(part);
    noteKey(part, false);
    return true;
  }
  bool on_key(json::string_view part, std::size_t, json::error_code &) {
    stack.push_key(part);
    noteKey(part, true);
    return true;
  }
  // A top-level document text that arrives unescaped, in one part or in parts that follow one another
  // in the body, is left there; anything else (an escape, a member of the wrong name) is copied.
  bool on_string_part(json::string_view part, std::size_t size, json::error_code &) {
    const std::string_view text(part.data(), part.size());
    if (inPlace_.data())
      extendInPlace(text);
    else if (startsInPlace(text, size))
      inPlace_ = text;
    else
      stack.push_chars(part);
    return true;
  }
  bool on_string(json::string_view part, std::size_t size, json::error_code &) {
    const std::string_view text(part.data(), part.size());
    if (inPlace_.data()) {
      extendInPlace(text);
    } else if (startsInPlace(text, size)) {
      inPlace_ = text;
    } else {
      stack.push_string(part);
      return true;
    }
    stack.push_string({}); // the text is in the body, or (abandoned) already pushed
    if (inPlace_.data()) parsed_.inPlace.insert_or_assign(key_, inPlace_);
    inPlace_ = {};
    return true;
  }
  bool on_number_part(json::string_view, json::error_code &) { return true; }
  bool on_int64(std::int64_t value, json::string_view, json::error_code &) {
    stack.push_int64(value);
    return true;
  }
  bool on_uint64(std::uint64_t value, json::string_view, json::error_code &) {
    stack.push_uint64(value);
    return true;
  }
  bool on_double(double value, json::string_view, json::error_code &) {
    stack.push_double(value);
    return true;
  }
  bool on_bool(bool value, json::error_code &) {
    stack.push_bool(value);
    return true;
  }
  bool on_null(json::error_code &) {
    stack.push_null();
    return true;
  }
  bool on_comment_part(json::string_view, json::error_code &) { return true; }
  bool on_comment(json::string_view, json::error_code &) { return true; }

private:
  bool topMember() const { return topIsObject_ && depth_ == 1; }

  bool inBody(std::string_view text) const {
    return text.data() >= body_.data() && text.data() + text.size() <= body_.data() + body_.size();
  }

  // The first part of a text (its size so far is the part's own) that may stay in the body.
  bool startsInPlace(std::string_view text, std::size_t size) const {
    return topMember() && size == text.size() && !text.empty() && inBody(text) && leavesInPlace(key_);
  }

  // The next part of a text left in the body; a part from elsewhere (an unescaped character) ends that,
  // and the text is copied after all.
  void extendInPlace(std::string_view text) {
    if (text.empty()) return;
    if (text.data() == inPlace_.data() + inPlace_.size() && inBody(text)) {
      inPlace_ = {inPlace_.data(), inPlace_.size() + text.size()};
      return;
    }
    stack.push_chars({inPlace_.data(), inPlace_.size()});
    stack.push_chars({text.data(), text.size()});
    inPlace_ = {};
  }

  bool leavesInPlace(std::string_view key) const { return std::find(keys_.begin(), keys_.end(), key) != keys_.end(); }

  // Keys may arrive in parts (escapes); a member that comes again replaces what an earlier one left.
  void noteKey(json::string_view part, bool last) {
    if (!topMember()) return;
    if (keyDone_) key_.clear();
    key_.append(part.data(), part.size());
    keyDone_ = last;
    if (last) parsed_.inPlace.erase(key_);
  }

  std::string_view body_;
  std::span<const std::string_view> keys_;
  ParsedBody &parsed_;
  std::size_t depth_ = 0;
  bool topIsObject_ = false;
  std::string key_;
  bool keyDone_ = true;
  std::string_view inPlace_; // the part of the body a text now arriving lies in, while it may stay there
};

} // namespace

struct BodyParser::State {
  State(std::string_view body, std::span<const std::string_view> keys)
      : body(body), parser(json::parse_options(), body, keys, parsed) {}
  std::string_view body;
  std::size_t fed = 0;
  json::error_code error;
  ParsedBody parsed;
  json::basic_parser<Handler> parser;
};

BodyParser::BodyParser(std::string_view body, std::span<const std::string_view> keys)
    : state_(std::make_unique<State>(body, keys)) {}

BodyParser::~BodyParser() = default;
BodyParser::BodyParser(BodyParser &&) noexcept = default;
BodyParser &BodyParser::operator=(BodyParser &&) noexcept = default;

namespace {

// Characters a number or an escape may end with. A part is never fed ending in one: the library rounds a
// number split across parts differently, and names a bad escape by where the part ends, so how a pipe
// happened to split a frame must not reach what is read. What is held back goes with the next part.
bool mayContinueAToken(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == 'u' || c == '\\' ||
         c == '+' || c == '-' || c == '.';
}

} // namespace

void BodyParser::arrivedUpTo(std::size_t bytes) {
  State &state = *state_;
  bytes = std::min(bytes, state.body.size());
  while (bytes > state.fed && mayContinueAToken(state.body[bytes - 1])) --bytes;
  if (state.error || bytes <= state.fed) return;
  const std::size_t size = bytes - state.fed;
  const std::size_t used = state.parser.write_some(true, state.body.data() + state.fed, size, state.error);
  if (!state.error && used < size) state.error = json::error::extra_data;
  state.fed = bytes;
}

ParsedBody BodyParser::finish() {
  State &state = *state_;
  if (!state.error) {
    const std::size_t size = state.body.size() - state.fed;
    const std::size_t used = state.parser.write_some(false, state.body.data() + state.fed, size, state.error);
    if (!state.error && used < size) state.error = json::error::extra_data;
  }
  if (state.error) throw std::runtime_error(state.error.message());
  state.parsed.value = state.parser.handler().stack.release();
  return std::move(state.parsed);
}

ParsedBody parseLeavingInPlace(std::string_view body, std::span<const std::string_view> keys) {
  BodyParser parser(body, keys);
  parser.arrivedUpTo(body.size());
  return parser.finish();
}
