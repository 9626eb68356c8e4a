/*
 * Maps an exception to the JSON reply sent for it, choosing code and text by its dynamic type, and
 * rewraps host errors as card errors.
 */
#include "replies.h"

#include "common/errors.h"
#include "common/localized.h"

boost::json::object failure(const std::exception &error) {
  std::string code = "ERROR";
  const auto *card = dynamic_cast<const CardError *>(&error);
  if (card) {
    // A card error without a code gets "ERROR", as does an exception of neither type.
    code = card->code().value_or("ERROR");
  } else if (const auto *host = dynamic_cast<const HostError *>(&error)) {
    code = host->code();
  }
  const auto *described = dynamic_cast<const MessageError *>(&error);
  const std::string_view description = described ? std::string_view(described->message()) : error.what();
  boost::json::object reply{{"ok", false}, {"hata", description}, {"error", description}, {"code", code}};
  if (card) {
    const auto &details = card->details();
    if (const auto it = details.find("son_deneme"); it != details.end()) reply["pin_final_try"] = it->second;
    if (const auto it = details.find("az_deneme"); it != details.end()) reply["pin_count_low"] = it->second;
  }
  return reply;
}

void requirePIN(const Pin &pin) {
  if (pin.empty()) throw HostError(localizedFormat("core_pkcs11_pin_required"), "PIN_REQUIRED");
}

std::exception_ptr hostToCard(std::exception_ptr error) {
  // std::rethrow_exception needs a non-null pointer, so none returns first.
  if (!error) return error;
  try {
    std::rethrow_exception(error);
  } catch (const HostError &host) {
    return std::make_exception_ptr(CardError(host.message(), host.code()));
  } catch (...) {
    // The original pointer goes back, so the caller still sees the error's own type.
    return error;
  }
}
