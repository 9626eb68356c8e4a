/*
 * Reads command arguments from a request. A document's text is sought in the kept body, then in
 * the parsed object, and decoded over itself; its release clears both places. A PIN is taken out
 * and wiped at once.
 */
#include "request_arguments.h"

#include "common/encoding.h"
#include "common/errors.h"
#include "common/json_access.h"

#include <openssl/crypto.h>

#include <algorithm>

namespace {

HostError invalidBase64(std::string_view key) { return HostError("Geçersiz base64: " + std::string(key), "ERROR"); }

// Where the text of `key` lies, writable: in the body, or in the parsed request.
std::span<char> documentText(boost::json::object &request, RequestDocuments &documents, std::string_view key) {
  // A text left in the body has an empty string as its parsed member, so looking there first would
  // find no document.
  if (const std::span<char> inBody = documents.text(key); !inBody.empty()) return inBody;
  auto *value = request.if_contains(key);
  if (!value || !value->is_string()) return {};
  boost::json::string &text = value->get_string();
  return {text.data(), text.size()};
}

} // namespace

Bytes base64Argument(const boost::json::object &request, std::string_view key) {
  const std::string_view value = textView(request, key);
  if (value.empty()) return {};
  auto decoded = base64Decode(value);
  if (!decoded) throw invalidBase64(key);
  return std::move(*decoded);
}

DocumentArgument::DocumentArgument(boost::json::object &request, RequestDocuments &documents, std::string_view key)
    : request_(request), documents_(documents), key_(key) {
  const std::span<char> text = documentText(request, documents, key);
  if (text.empty()) return;
  auto *start = reinterpret_cast<std::uint8_t *>(text.data());
  // Decoding over the input fits: four characters give at most three bytes, so 8 characters fill 6
  // at most.
  const auto size = base64DecodeTo(std::string_view(text.data(), text.size()), start);
  if (!size) {
    release(); // partly overwritten: no longer the caller's text
    throw invalidBase64(key_);
  }
  bytes_ = BytesView(start, *size);
}

void DocumentArgument::release() {
  documents_.release(key_);
  request_.erase(key_);
  bytes_ = {};
}

Pin takePin(boost::json::object &request, std::string_view key) {
  auto *value = request.if_contains(key);
  if (!value || !value->is_string()) return {};
  boost::json::string &text = value->get_string();
  Pin pin{std::string_view(text)};
  // Wiped after the Pin is built from it and before the erase, which does not clear the memory
  // itself.
  OPENSSL_cleanse(text.data(), text.size());
  request.erase(key);
  return pin;
}

std::string upperCased(std::string text) {
  // Comparing ranges ignores the locale: 'b' becomes 'B', UTF-8 letters outside ASCII stay.
  std::transform(text.begin(), text.end(), text.begin(),
                 [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; });
  return text;
}
