/*
 * Turns raw PKCS#11 calls into slot lists, token data and scoped objects. Slots are listed first,
 * their serial numbers are read to choose one, and a Session is opened on a slot before a Login is
 * made on that session. Both undo their step in their destructors, so a Login has to be declared
 * after its Session: it is then destroyed first and logs out while the handle is still open.
 */
#include "card/card_selection.h"
#include "card/pin_errors.h"
#include "card/pkcs11_internal.h"
#include "common/utf8.h"

#include <cstdio>

namespace Pkcs11::detail {

namespace {
// More slots than any reader setup has; a larger count is a faulty driver, not a list to allocate.
constexpr CK_ULONG kMaxSlots = 4096;
} // namespace

void check(CK_RV result) {
  if (result != CKR_OK) throw cardFailure(result);
}

std::string hexResult(CK_RV result) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%lX", result);
  return text;
}

std::string tokenText(const unsigned char *field, std::size_t size) {
  const std::string text = utf8Text(BytesView(field, size));
  return std::string(CardSelection::trimmed(text));
}

// Asks twice: a null buffer gets the count, then the list is filled. If a token arrives in between
// and the buffer is too small, the driver's error is thrown. A driver without C_GetSlotList gives
// an empty list.
std::vector<CK_SLOT_ID> slotList(const CK_FUNCTION_LIST &functions, bool tokenPresent) {
  if (!functions.C_GetSlotList) return {};
  const CK_BBOOL present = tokenPresent ? 1 : 0;
  CK_ULONG count = 0;
  check(functions.C_GetSlotList(present, nullptr, &count));
  if (count == 0) return {};
  if (count > kMaxSlots) throw cardFailure(CKR_GENERAL_ERROR);
  std::vector<CK_SLOT_ID> slots(count);
  check(functions.C_GetSlotList(present, slots.data(), &count));
  // The second answer may be smaller (a token went away); never trust a larger one.
  slots.resize(std::min<std::size_t>(count, slots.size()));
  return slots;
}

std::optional<CK_TOKEN_INFO> tokenInfo(const CK_FUNCTION_LIST &functions, CK_SLOT_ID slot) {
  CK_TOKEN_INFO info{};
  if (call<&CK_FUNCTION_LIST::C_GetTokenInfo>(functions, slot, &info) != CKR_OK) return std::nullopt;
  return info;
}

namespace {
std::vector<CK_SLOT_ID> slotsOrNone(const CK_FUNCTION_LIST &functions, bool tokenPresent) {
  try {
    return slotList(functions, tokenPresent);
  } catch (const CardError &) {
    return {};
  }
}
} // namespace

std::vector<CK_SLOT_ID> tokenSlots(const CK_FUNCTION_LIST &functions) {
  // A failed listing counts as empty here, so it also leads to the second pass over all slots.
  std::vector<CK_SLOT_ID> slots = slotsOrNone(functions, true);
  if (!slots.empty()) return slots;
  // Some drivers never set the token-present flag; keep the slots whose token answers.
  for (CK_SLOT_ID slot : slotsOrNone(functions, false))
    if (tokenInfo(functions, slot)) slots.push_back(slot);
  return slots;
}

// Keeps `serials` parallel to `slots`: a slot whose token does not answer still gets an empty
// string, so an index into one list fits the other.
Choice chooseSlot(const CK_FUNCTION_LIST &functions, const std::vector<CK_SLOT_ID> &slots) {
  Choice choice;
  for (CK_SLOT_ID slot : slots) {
    const auto info = tokenInfo(functions, slot);
    choice.serials.push_back(info ? tokenText(info->serialNumber) : std::string());
  }
  const CardSelection::SlotChoice picked = CardSelection::slotIndex(choice.serials, CardSelection::selectedSerial());
  choice.index = picked.index;
  choice.error = picked.error;
  return choice;
}

// The empty optional cannot say why opening failed, so the driver's code goes out through
// `result`.
std::optional<CK_SESSION_HANDLE> Session::tryOpen(const CK_FUNCTION_LIST &functions, CK_SLOT_ID slot, CK_FLAGS flags,
                                                  CK_RV &result) {
  CK_SESSION_HANDLE handle = 0;
  result = call<&CK_FUNCTION_LIST::C_OpenSession>(functions, slot, flags, nullptr, nullptr, &handle);
  if (result != CKR_OK) return std::nullopt;
  return handle;
}

Session::Session(const CK_FUNCTION_LIST &functions, CK_SLOT_ID slot, CK_FLAGS flags) : functions_(functions) {
  CK_RV result = CKR_OK;
  const auto opened = tryOpen(functions, slot, flags, result);
  // Throwing here means the destructor never runs, so no handle is closed that was not opened.
  if (!opened) throw cardFailure(result);
  handle_ = *opened;
}

Session::~Session() { call<&CK_FUNCTION_LIST::C_CloseSession>(functions_, handle_); }

Login::Login(const CK_FUNCTION_LIST &functions, const Session &session, CK_SLOT_ID slot, const Pin &pin)
    : functions_(functions), session_(session.handle()) {
  const CK_RV result =
      call<&CK_FUNCTION_LIST::C_Login>(functions, session_, CKU_USER, pin.data(), static_cast<CK_ULONG>(pin.size()));
  // As with Session, a failed login leaves no object behind and so causes no logout.
  if (result != CKR_OK) throw pinError(result, slot);
}

Login::~Login() { call<&CK_FUNCTION_LIST::C_Logout>(functions_, session_); }

} // namespace Pkcs11::detail
