/*
 * Finds the signing certificate and key on a card and signs hashes with them. certificate() and
 * signHash() run inside underLock, which covers the whole operation and settles after a failure
 * whether the driver stays loaded; cards() takes the same lock itself and reports what it can read
 * of each slot. An operation goes from library to active slot, session and objects, and signing
 * adds a login between the expiry check and the key search. The object helpers take no lock
 * themselves and need the handle of an open session.
 */
#include "asn1/validity.h"
#include "asn1/x509_cert.h"
#include "card/card_selection.h"
#include "card/pkcs11.h"
#include "card/pkcs11_internal.h"
#include "common/localized.h"
#include "common/time_format.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace Pkcs11 {

using namespace detail;

namespace {

// Objects fetched per C_FindObjects call, and limits that keep a faulty driver from making us loop or
// allocate without end.
constexpr CK_ULONG kFindBatch = 32;
// Tested between batches, so a search can end slightly above it: 312 full batches give 9,984
// handles, one more batch is fetched, and the list stops at 10,016.
constexpr std::size_t kMaxObjectsPerSearch = 10'000;
constexpr CK_ULONG kMaxAttributeBytes = 16 * 1024 * 1024;
constexpr CK_ULONG kMaxSignatureBytes = 64 * 1024;

// The DER prefix of a SHA-256 DigestInfo (RFC 8017, section 9.2), followed by the 32-byte hash.
constexpr std::array<std::uint8_t, 19> kSha256DigestInfoPrefix = {
    0x30, 0x31, 0x30, 0x0d, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x01, 0x05, 0x00, 0x04, 0x20};

CardError noCard() { return CardError(localizedFormat("core_pkcs11_no_card"), "NO_TOKEN"); }

// A listing that fails looks the same as no card. Unlike tokenSlots, this has no second pass for
// drivers that leave the token-present flag unset.
std::vector<CK_SLOT_ID> presentSlotsOrNone(const CK_FUNCTION_LIST &functions) {
  try {
    return slotList(functions, true);
  } catch (const CardError &) {
    return {};
  }
}

// Ends an object search on every path.
class Search {
public:
  Search(const CK_FUNCTION_LIST &functions, CK_SESSION_HANDLE session) : functions_(functions), session_(session) {}
  ~Search() { call<&CK_FUNCTION_LIST::C_FindObjectsFinal>(functions_, session_); }
  Search(const Search &) = delete;
  Search &operator=(const Search &) = delete;

private:
  const CK_FUNCTION_LIST &functions_;
  CK_SESSION_HANDLE session_;
};

// Runs a token operation under the lock and decides, when it fails, whether the driver stays loaded:
// a pending card choice always keeps it, PIN and certificate problems keep it when `keepForPinErrors`,
// anything else unloads it so the next operation starts from a fresh search.
template <class Body> auto underLock(bool keepForPinErrors, Body body) {
  // Declared outside the try block, so the lock is still held when a catch block calls unload().
  std::lock_guard guard(lock());
  try {
    return body();
  } catch (const CardError &error) {
    if (!selectionPending(error) && !(keepForPinErrors && error.isPinError())) unload();
    throw;
  } catch (...) {
    unload();
    throw;
  }
}

} // namespace

// Only a cancelled PIN entry carries the PIN flag. Codes without a case become CARD_ERROR,
// including the CKR_GENERAL_ERROR used for counts and lengths above the limits.
CardError cardFailure(CK_RV result) {
  const auto error = [](const char *key, const char *code, bool pin = false) {
    return CardError(localizedFormat(key), code, {}, pin);
  };
  switch (result) {
  case CKR_DEVICE_ERROR: return error("core_pkcs11_device_error", "DEVICE_ERROR");
  case CKR_DEVICE_REMOVED:
  case CKR_TOKEN_NOT_PRESENT: return error("core_pkcs11_device_removed", "DEVICE_REMOVED");
  case CKR_FUNCTION_CANCELED: return error("core_pkcs11_pin_cancelled", "PIN_CANCELLED", true);
  case CKR_KEY_FUNCTION_NOT_PERMITTED: return error("core_pkcs11_key_not_permitted", "KEY_NOT_PERMITTED");
  case CKR_MECHANISM_INVALID: return error("core_pkcs11_mechanism_invalid", "MECHANISM_INVALID");
  case CKR_TOKEN_NOT_RECOGNIZED: return error("core_pkcs11_token_not_recognized", "TOKEN_NOT_RECOGNIZED");
  default: return error("core_pkcs11_card_operation_failed", "CARD_ERROR");
  }
}

std::vector<CK_SLOT_ID> slotList(bool tokenPresent) { return detail::slotList(library(), tokenPresent); }

std::vector<CK_SLOT_ID> tokenSlots() { return detail::tokenSlots(library()); }

// A negative index means that no slot was picked. A choice still to be made gets its own error
// code, and any other reason is reported as no card.
CK_SLOT_ID activeSlot() {
  CK_FUNCTION_LIST &functions = library();
  const std::vector<CK_SLOT_ID> slots = presentSlotsOrNone(functions);
  if (slots.empty()) throw noCard();
  const Choice choice = chooseSlot(functions, slots);
  if (choice.index >= 0) return slots[static_cast<std::size_t>(choice.index)];
  if (choice.error == "CARD_SELECTION_REQUIRED")
    throw CardError(localizedFormat("core_pkcs11_card_selection_required"), "CARD_SELECTION_REQUIRED");
  throw noCard();
}

std::vector<CK_OBJECT_HANDLE> findObjects(CK_SESSION_HANDLE session, CK_OBJECT_CLASS objectClass) {
  const CK_FUNCTION_LIST &functions = library();
  CK_OBJECT_CLASS value = objectClass;
  CK_ATTRIBUTE match{CKA_CLASS, &value, sizeof value};
  check(call<&CK_FUNCTION_LIST::C_FindObjectsInit>(functions, session, &match, CK_ULONG{1}));
  // Declared after the init check, so the search is ended only if it began, and also when a later
  // fetch throws. An unfinished search would block the next C_FindObjectsInit on this session.
  const Search search(functions, session);

  std::vector<CK_OBJECT_HANDLE> handles;
  while (handles.size() < kMaxObjectsPerSearch) {
    std::array<CK_OBJECT_HANDLE, kFindBatch> batch{};
    CK_ULONG count = 0;
    check(call<&CK_FUNCTION_LIST::C_FindObjects>(functions, session, batch.data(), kFindBatch, &count));
    if (count == 0) break;
    // The count comes from the driver; a value above 32 would otherwise run past the end of the
    // array.
    handles.insert(handles.end(), batch.begin(), batch.begin() + std::min(count, kFindBatch));
  }
  return handles;
}

// With a null pValue the driver only fills in the length; the second call copies the value into a
// buffer of that size. A failed call, an empty value and a length above the limit all give
// nullopt, so callers cannot tell a missing CKA_ID from an empty one.
std::optional<Bytes> attribute(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object, CK_ATTRIBUTE_TYPE type) {
  const CK_FUNCTION_LIST &functions = library();
  CK_ATTRIBUTE query{type, nullptr, 0};
  if (call<&CK_FUNCTION_LIST::C_GetAttributeValue>(functions, session, object, &query, CK_ULONG{1}) != CKR_OK)
    return std::nullopt;
  if (query.ulValueLen == 0 || query.ulValueLen == CK_UNAVAILABLE_INFORMATION || query.ulValueLen > kMaxAttributeBytes)
    return std::nullopt;
  Bytes value(query.ulValueLen);
  query.pValue = value.data();
  if (call<&CK_FUNCTION_LIST::C_GetAttributeValue>(functions, session, object, &query, CK_ULONG{1}) != CKR_OK)
    return std::nullopt;
  return value;
}

// Returns the first certificate that allows non-repudiation, or else the first with a readable
// value, even one that does not parse. If A lacks that usage and B has it, B is returned although
// A came first.
std::optional<FoundCertificate> signingCertificate(CK_SESSION_HANDLE session) {
  std::optional<FoundCertificate> fallback;
  for (CK_OBJECT_HANDLE handle : findObjects(session, CKO_CERTIFICATE)) {
    std::optional<Bytes> value = attribute(session, handle, CKA_VALUE);
    if (!value || value->empty()) continue;
    FoundCertificate found{std::move(*value), attribute(session, handle, CKA_ID)};
    const auto parsed = CardCertificate::parse(found.der);
    if (parsed && parsed->hasNonRepudiation()) return found;
    if (!fallback) fallback = std::move(found);
  }
  return fallback;
}

// A certificate and its key are paired by equal CKA_ID. A key without an ID compares as nullopt
// and so never matches a present one. Without a certificate ID or a match, the first key is used;
// without a key the function throws.
CK_OBJECT_HANDLE privateKey(CK_SESSION_HANDLE session, const std::optional<Bytes> &certificateID) {
  const std::vector<CK_OBJECT_HANDLE> handles = findObjects(session, CKO_PRIVATE_KEY);
  if (handles.empty()) throw CardError(localizedFormat("core_pkcs11_no_private_key"));
  if (certificateID)
    for (CK_OBJECT_HANDLE handle : handles)
      if (attribute(session, handle, CKA_ID) == certificateID) return handle;
  return handles.front();
}

Bytes sign(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE key, CK_MECHANISM_TYPE mechanism, BytesView data) {
  const CK_FUNCTION_LIST &functions = library();
  CK_MECHANISM chosen{mechanism, nullptr, 0};
  check(call<&CK_FUNCTION_LIST::C_SignInit>(functions, session, &chosen, key));
  // C_Sign takes a non-const pointer, hence a copy of the view.
  Bytes input(data.begin(), data.end());
  const auto inputLength = static_cast<CK_ULONG>(input.size());
  CK_ULONG length = 0;
  // Asking for the length with a null buffer leaves the signing operation active, so the next call
  // can sign without another C_SignInit.
  check(call<&CK_FUNCTION_LIST::C_Sign>(functions, session, input.data(), inputLength, nullptr, &length));
  if (length > kMaxSignatureBytes) throw cardFailure(CKR_GENERAL_ERROR);
  Bytes signature(length);
  check(call<&CK_FUNCTION_LIST::C_Sign>(functions, session, input.data(), inputLength, signature.data(), &length));
  // The first answer may be an upper bound, so the signature is cut to the length really written.
  signature.resize(std::min<std::size_t>(length, signature.size()));
  return signature;
}

// Throws only when the validity has ended, and names the last day in local time.
void ensureValid(BytesView der, std::chrono::system_clock::time_point now) {
  SignatureVerifier::Validity validity;
  try {
    validity = SignatureVerifier::validity(X509Cert(der));
  } catch (const DER::DERError &) {
    return; // a certificate we cannot read is not ours to refuse
  }
  if (!validity.endedBefore(now)) return;
  throw CardError(localizedFormat("core_cert_expired", {TimeFormat::localDay(validity.notAfter)}), "CERT_EXPIRED");
}

CardCertificate certificate() {
  // With false, a missing certificate also unloads the driver. No login is made, so certificates
  // stored as private objects are not found here.
  return underLock(false, [] {
    CK_FUNCTION_LIST &functions = library();
    const CK_SLOT_ID slot = activeSlot();
    const Session session(functions, slot, kReadOnlySession);
    if (auto found = signingCertificate(session.handle()))
      if (auto parsed = CardCertificate::parse(std::move(found->der))) return std::move(*parsed);
    throw CardError(localizedFormat("core_pkcs11_no_signing_certificate"), "NO_CERT");
  });
}

// For RSA keys the hash has to be a 32-byte SHA-256 digest, because the DigestInfo prefix
// announces that length. An empty hash or PIN is refused before underLock, so neither the lock nor
// the loaded driver is touched.
Bytes signHash(BytesView hash, const Pin &pin) {
  if (hash.empty()) throw CardError(localizedFormat("core_pkcs11_hash_empty"));
  if (pin.empty()) throw CardError(localizedFormat("core_pkcs11_pin_required"), "PIN_REQUIRED");
  return underLock(true, [&] {
    CK_FUNCTION_LIST &functions = library();
    const CK_SLOT_ID slot = activeSlot();
    const Session session(functions, slot, kReadWriteSession);

    // Refuse an expired certificate before the PIN ever reaches the card.
    std::optional<FoundCertificate> found;
    // A failed search does not stop the signing yet, since the search is repeated after the login.
    try {
      found = signingCertificate(session.handle());
    } catch (const CardError &) {
      found.reset();
    }
    if (found) {
      try {
        ensureValid(found->der, std::chrono::system_clock::now());
      } catch (const CardError &expired) {
        // Rethrown with the PIN flag set, so that underLock keeps the driver loaded for an expired
        // certificate.
        throw CardError(expired.what(), expired.code(), expired.details(), true);
      }
    }

    // Private keys are normally hidden until login, so the key search has to come after this. The
    // login lasts until the signature is returned.
    const Login login(functions, session, slot, pin);
    found = signingCertificate(session.handle()); // private objects may be visible now
    const CK_OBJECT_HANDLE key = privateKey(session.handle(), found ? found->id : std::nullopt);

    const std::optional<Bytes> keyType = attribute(session.handle(), key, CKA_KEY_TYPE);
    // RSA is assumed when the key type cannot be read or has an unexpected size.
    CK_KEY_TYPE type = CKK_RSA;
    if (keyType && keyType->size() == sizeof type) std::memcpy(&type, keyType->data(), sizeof type);
    if (type == CKK_EC) return sign(session.handle(), key, CKM_ECDSA, hash);
    // CKM_RSA_PKCS pads its input but does not name the hash algorithm, so the DigestInfo is built
    // here: 19 prefix bytes and a 32-byte hash make 51 bytes. CKM_ECDSA above takes the bare hash.
    Bytes digestInfo(kSha256DigestInfoPrefix.begin(), kSha256DigestInfoPrefix.end());
    digestInfo.insert(digestInfo.end(), hash.begin(), hash.end());
    return sign(session.handle(), key, CKM_RSA_PKCS, digestInfo);
  });
}

// Gives one entry per slot that reports a token, even if parts of it cannot be read. A card error
// on one slot leaves the driver loaded and the other entries intact; only a failure to get the
// library unloads it.
std::vector<CardInfo> cards() {
  std::lock_guard guard(lock());
  CK_FUNCTION_LIST *loaded = nullptr;
  try {
    loaded = &library();
  } catch (const CardError &) {
    unload();
    return {};
  }
  const CK_FUNCTION_LIST &functions = *loaded;
  const std::vector<CK_SLOT_ID> slots = presentSlotsOrNone(functions);
  const Choice choice = chooseSlot(functions, slots);

  std::vector<CardInfo> list;
  for (std::size_t i = 0; i < slots.size(); ++i) {
    CardInfo card;
    card.serial = choice.serials[i];
    CK_SLOT_INFO slotInfo{};
    if (call<&CK_FUNCTION_LIST::C_GetSlotInfo>(functions, slots[i], &slotInfo) == CKR_OK)
      card.reader = tokenText(slotInfo.slotDescription);
    if (const auto info = tokenInfo(functions, slots[i])) {
      card.label = tokenText(info->label);
      card.model = tokenText(info->model);
      card.minPinLength = info->ulMinPinLen;
      card.maxPinLength = info->ulMaxPinLen;
    }
    try {
      const Session session(functions, slots[i], kReadOnlySession);
      if (auto found = signingCertificate(session.handle()))
        if (const auto parsed = CardCertificate::parse(std::move(found->der))) {
          card.certificateOwner = parsed->subjectSummary();
          card.certificateIssuer = parsed->issuerName();
        }
    } catch (const CardError &) {
      // No session or no readable certificate: the owner fields stay empty.
    }
    // With no slot picked the index is negative and equals no `i`, so no card is marked as in use.
    card.inUse = static_cast<int>(i) == choice.index;
    list.push_back(std::move(card));
  }
  return list;
}

} // namespace Pkcs11
