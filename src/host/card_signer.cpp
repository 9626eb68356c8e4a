/*
 * Builds a signer from the inserted card's certificate and a PIN; the PIN is handed to the card
 * layer only when signHash is called.
 */
#include "card_signer.h"

#include "card/pkcs11.h"
#include "common/errors.h"
#include "common/localized.h"

#include <memory>

SignerIdentity cardSigner(Pin &&pin) {
  if (pin.empty()) throw SigningError(localizedFormat("core_sign_pin_not_entered"));
  // Shared, so that copies of the signing function use one Pin, which lives until the last copy is
  // gone.
  const auto heldPin = std::make_shared<const Pin>(std::move(pin));
  CardCertificate certificate = Pkcs11::certificate();
  Pkcs11::ensureValid(certificate.der(), std::chrono::system_clock::now());
  return SignerIdentity{
      .certificateDER = certificate.der(),
      .isEC = certificate.isEC(),
      .ownerName = certificate.subjectSummary(),
      .signHash = [heldPin](BytesView digest) { return Pkcs11::signHash(digest, *heldPin); },
  };
}
