/*
 * Reads arguments from a JSON object so that callers need no type checks of their own.
 */
#include "json_access.h"

std::string text(const boost::json::object &request, std::string_view key) {
  return std::string(textView(request, key));
}

std::string_view textView(const boost::json::object &request, std::string_view key) {
  const auto *value = request.if_contains(key);
  if (!value || !value->is_string()) return {};
  return value->get_string();
}

bool flag(const boost::json::object &request, std::string_view key, bool fallback) {
  const auto *value = request.if_contains(key);
  if (!value) return fallback;
  if (value->is_bool()) return value->get_bool();
  if (value->is_number()) {
    // The error code keeps a failed conversion from throwing. 1.0 counts like 1, while 2 or 0.5
    // ends at `fallback`.
    boost::system::error_code error;
    const double number = value->to_number<double>(error);
    if (!error && number == 1) return true;
    if (!error && number == 0) return false;
  }
  return fallback;
}
