#pragma once

#include "card/pin.h"
#include "sign/signer_identity.h"

// The signer of the inserted card: its certificate (checked to be valid now), key type and owner, and
// a signing operation that holds the PIN. Throws SigningError "core_sign_pin_not_entered" for an empty PIN; the card
// layer's errors pass unchanged.
SignerIdentity cardSigner(Pin &&pin);
