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
  bool on_string_part(json::string_view part, std::size_t, json::error_code &) {
    stack.push_chars(part);
    return true;
  }
  bool on_string(json::string_view part, std::size_t size, json::error_code &) {
    // Only a text delivered whole, straight from the body, has no escapes and lies there as it is.
    const std::string_view text(part.data(), part.size());
    if (topMember() && size == text.size() && !text.empty() && inBody(text) && leavesInPlace(key_)) {
      stack.push_string({});
      parsed_.inPlace.insert_or_assign(key_, text);
    } else {
      stack.push_string(part);
    }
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
};

} // namespace

ParsedBody parseLeavingInPlace(std::string_view body, std::span<const std::string_view> keys) {
  ParsedBody parsed;
  json::basic_parser<Handler> parser(json::parse_options(), body, keys, parsed);
  json::error_code error;
  const std::size_t used = parser.write_some(false, body.data(), body.size(), error);
  if (!error && used < body.size()) error = json::error::extra_data;
  if (error) throw std::runtime_error(error.message());
  parsed.value = parser.handler().stack.release();
  return parsed;
}
