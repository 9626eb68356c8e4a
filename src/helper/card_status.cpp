/*
 * Asks the service on a loopback port for its devices and reduces the JSON reply to one card
 * status. ask() sends the request and hands the body to read(), which does no I/O of its own. No
 * answer, malformed JSON or a reply without a usable field gives an empty optional, which is
 * distinct from a status that is not ready.
 */
#include "card_status.h"

#include "loopback_service.h"

#include "common/json_access.h"

#include <boost/json.hpp>

#include <chrono>
#include <utility>

namespace {

constexpr auto kCardTimeout = std::chrono::seconds(8);
// A devices reply lists readers, drivers and certificates' fields, never documents.
constexpr std::size_t kMaxReplyBytes = 4 * 1024 * 1024;

// The value of the first "CN=" component of a subject written as "CN=..., O=...", or the subject.
std::string ownerName(std::string_view subject) {
  constexpr std::string_view kSeparator = ", ", kCommonName = "CN=";
  // For "O=X, CN=Y, C=Z" the first pass skips "O=X" and the second returns "Y".
  for (std::string_view rest = subject; !rest.empty();) {
    const std::size_t end = rest.find(kSeparator);
    const std::string_view component = rest.substr(0, end);
    if (component.starts_with(kCommonName)) return std::string(component.substr(kCommonName.size()));
    // Adding the separator's length to npos would wrap round to 1, so the last component has to
    // end the loop explicitly.
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + kSeparator.size());
  }
  return std::string(subject);
}

} // namespace

namespace CardProbe {

std::optional<CardStatus> read(std::string_view reply) {
  boost::system::error_code error;
  const boost::json::value parsed = boost::json::parse(reply, error);
  if (error || !parsed.is_object()) return std::nullopt;
  const boost::json::object &devices = parsed.get_object();
  if (const auto *list = devices.if_contains("devices"); list && list->is_array() && !list->get_array().empty()) {
    const boost::json::value &first = list->get_array().front();
    // A first entry that is not an object falls through to the reason; later devices are not
    // looked at.
    if (first.is_object()) return CardStatus{true, ownerName(textView(first.get_object(), "subject"))};
  }
  if (const std::string reason = text(devices, "reason_text"); !reason.empty()) return CardStatus{false, reason};
  return std::nullopt;
}

std::optional<CardStatus> ask(std::uint16_t port) {
  HTTPRequest request;
  request.method = "POST";
  request.headers = {{"Content-Type", "application/json"}};
  constexpr std::string_view kBody = R"({"cmd":"devices"})";
  request.body.assign(kBody.begin(), kBody.end());
  request.timeout = kCardTimeout;
  request.maxResponseBytes = kMaxReplyBytes;
  const auto answer = LoopbackService::ask(port, "/api/ext", std::move(request));
  if (!answer) return std::nullopt;
  // The HTTP status is not consulted, so an error reply that carries a reason still shows it.
  return read(answer->body);
}

} // namespace CardProbe
