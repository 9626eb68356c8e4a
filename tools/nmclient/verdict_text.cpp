/*
 * Turns a JSON reply into aligned lines of text for display. The reply must first prove to be a
 * verdict; its fields are then read through small helpers that tolerate missing keys, so a partial
 * reply still yields a full report.
 */
#include "verdict_text.h"

#include <sstream>
#include <string_view>

namespace {

std::string textOf(const boost::json::object &reply, std::string_view key) {
  const auto *value = reply.if_contains(key);
  if (!value) return {};
  // Strings are copied out raw, since serialize would add quotes and escapes; a number such as 2
  // becomes "2" below.
  if (value->is_string()) return std::string(value->get_string());
  return boost::json::serialize(*value);
}

bool flagOf(const boost::json::object &reply, std::string_view key) {
  const auto *value = reply.if_contains(key);
  // Only a JSON boolean true matches; the string "true" or the number 1 gives false.
  return value && *value == true;
}

std::string orUnknown(std::string text) { return text.empty() ? "unknown" : text; }

} // namespace

std::optional<std::string> verdictText(const boost::json::object &reply) {
  const auto *valid = reply.if_contains("valid");
  // A false `valid` is still a verdict and gets printed; only an absent or non-boolean one yields
  // nothing.
  if (!valid || !valid->is_bool()) return std::nullopt;
  std::ostringstream out;
  out << "Signature:           " << (valid->get_bool() ? "VALID" : "NOT VALID") << '\n';
  if (const std::string error = textOf(reply, "error"); !error.empty()) out << "Reason:              " << error << '\n';
  out << "Signatures found:    " << textOf(reply, "signature_count") << '\n'
      << "Signer:              " << orUnknown(textOf(reply, "signer")) << '\n'
      << "Issuer:              " << orUnknown(textOf(reply, "issuer")) << '\n'
      << "Serial:              " << orUnknown(textOf(reply, "serial")) << '\n'
      << "Signed at:           " << orUnknown(textOf(reply, "signed_at")) << '\n'
      << "Certificate expires: " << orUnknown(textOf(reply, "certificate_expires"))
      << (flagOf(reply, "certificate_in_date") ? " (in date now)" : " (not in date now)") << '\n'
      << "Document SHA-256:    " << textOf(reply, "document_hash") << '\n';
  return out.str();
}
