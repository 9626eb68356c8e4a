#pragma once

#include "sign/signer_identity.h"

#include <string>

// The signer of the inserted card: its certificate (checked to be valid now), key type and owner, and
// a signing operation that holds the PIN. The PIN text is moved into the card layer's PIN buffer and
// erased here. Throws SigningError "core_sign_pin_not_entered" for an empty PIN; the card layer's
// errors pass unchanged.
SignerIdentity cardSigner(std::string &&pin);
