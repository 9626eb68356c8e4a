#include "request_arguments.h"

#include "common/encoding.h"
#include "common/errors.h"
#include "common/json_access.h"

#include <algorithm>

Bytes base64Argument(const boost::json::object &request, std::string_view key) {
  const std::string_view value = textView(request, key);
  if (value.empty()) return {};
  auto decoded = base64Decode(value);
  if (!decoded) throw HostError("Geçersiz base64: " + std::string(key), "ERROR");
  return std::move(*decoded);
}

std::string upperCased(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; });
  return text;
}
