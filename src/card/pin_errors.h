#pragma once

#include "card/pkcs11_api.h"
#include "common/errors.h"

namespace Pkcs11 {

// The CardError for a refused login: the PIN failures (wrong, length out of range, expired, locked) carry
// isPinError, and a wrong PIN carries the token's retry flags as "son_deneme" and "az_deneme", or
// "sayac_hatasi" when the token cannot be asked. Any other result is `cardFailure(result)`. Reads the
// token information of `slot`; the caller holds `lock()` with a driver loaded.
CardError pinError(CK_RV result, CK_SLOT_ID slot);

} // namespace Pkcs11
