#include "card/pin_errors.h"

#include "card/pkcs11.h"
#include "card/pkcs11_internal.h"
#include "common/localized.h"

#include <string>

namespace Pkcs11 {

namespace {

// Past this the token's length range is not one a person can act on, and the plain text is shown.
constexpr CK_ULONG kMaxSensiblePinLength = 255;

CardError lengthOutOfRange(CK_SLOT_ID slot) {
  const auto info = detail::tokenInfo(library(), slot);
  if (info && info->ulMinPinLen >= 1 && info->ulMinPinLen <= info->ulMaxPinLen &&
      info->ulMaxPinLen <= kMaxSensiblePinLength)
    return CardError(localizedFormat("core_pkcs11_pin_length_range",
                                     {std::to_string(info->ulMinPinLen), std::to_string(info->ulMaxPinLen)}),
                     "PIN_LENGTH", {}, true);
  return CardError(localizedFormat("core_pkcs11_pin_length"), "PIN_LENGTH", {}, true);
}

// The token's flags tell the user whether the next wrong PIN locks the card, so they can stop in time.
CardError incorrect(CK_SLOT_ID slot) {
  const auto info = detail::tokenInfo(library(), slot);
  if (!info)
    return CardError(localizedFormat("core_pkcs11_pin_incorrect"), "PIN_INCORRECT", {{"sayac_hatasi", true}}, true);
  const bool finalTry = (info->flags & CKF_USER_PIN_FINAL_TRY) != 0;
  const bool countLow = (info->flags & CKF_USER_PIN_COUNT_LOW) != 0;
  return CardError(localizedFormat(finalTry ? "core_pkcs11_pin_incorrect_final_try" : "core_pkcs11_pin_incorrect"),
                   "PIN_INCORRECT", {{"son_deneme", finalTry}, {"az_deneme", countLow}}, true);
}

} // namespace

CardError pinError(CK_RV result, CK_SLOT_ID slot) {
  switch (result) {
  case CKR_PIN_LEN_RANGE: return lengthOutOfRange(slot);
  case CKR_PIN_EXPIRED: return CardError(localizedFormat("core_pkcs11_pin_expired"), "PIN_EXPIRED", {}, true);
  case CKR_PIN_LOCKED: return CardError(localizedFormat("core_pkcs11_pin_locked"), "PIN_LOCKED", {}, true);
  case CKR_PIN_INCORRECT:
  case CKR_PIN_INVALID: return incorrect(slot);
  default: return cardFailure(result);
  }
}

} // namespace Pkcs11
