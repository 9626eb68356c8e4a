/*
 * Builds a JSON report on the PKCS #11 setup: the drivers found, the one that loads, and what the
 * tokens say about themselves. diagnose obtains the driver through library() and passes it to
 * describeLoaded, which has tokenObject turn each readable token into an object. A CardError from
 * loading, from choosing the active slot or from listing the slots is caught, so the report still
 * comes out with the remaining members.
 */
#include "card/card_selection.h"
#include "card/pkcs11.h"
#include "card/pkcs11_internal.h"

#include <cstdlib>

namespace Pkcs11 {

using namespace detail;

namespace {

boost::json::object tokenObject(const CK_FUNCTION_LIST &functions, CK_SLOT_ID slot, const CK_TOKEN_INFO &info) {
  CK_SLOT_INFO slotInfo{};
  // A reader that cannot be described costs only its name; the token's own data is still reported.
  const bool slotRead = call<&CK_FUNCTION_LIST::C_GetSlotInfo>(functions, slot, &slotInfo) == CKR_OK;
  const auto flag = [&](CK_FLAGS bit) { return (info.flags & bit) != 0; };
  return {
      {"reader", slotRead ? tokenText(slotInfo.slotDescription) : std::string()},
      {"label", tokenText(info.label)},
      {"manufacturer", tokenText(info.manufacturerID)},
      {"model", tokenText(info.model)},
      {"serial", tokenText(info.serialNumber)},
      {"pin_pad", flag(CKF_PROTECTED_AUTHENTICATION_PATH)},
      {"pin_count_low", flag(CKF_USER_PIN_COUNT_LOW)},
      {"pin_final_try", flag(CKF_USER_PIN_FINAL_TRY)},
      {"pin_locked", flag(CKF_USER_PIN_LOCKED)},
      {"pin_to_be_changed", flag(CKF_USER_PIN_TO_BE_CHANGED)},
      {"pin_min", info.ulMinPinLen},
      {"pin_max", info.ulMaxPinLen},
  };
}

// Driver, active-token and token members of a loaded driver.
void describeLoaded(CK_FUNCTION_LIST &functions, boost::json::object &result, boost::json::array &tokens) {
  result["library"] = driver().registries.libraryPath.value_or("");
  if (CK_INFO info{}; call<&CK_FUNCTION_LIST::C_GetInfo>(functions, &info) == CKR_OK) {
    result["library_manufacturer"] = tokenText(info.manufacturerID);
    result["library_version"] =
        std::to_string(info.libraryVersion.major) + "." + std::to_string(info.libraryVersion.minor);
  }
  try {
    // activeSlot can throw, for instance when the card choice is undecided. That is reported
    // beside the token list, which is what a user needs to make the choice.
    const auto active = tokenInfo(functions, activeSlot());
    result["active_serial"] = active ? tokenText(active->serialNumber) : std::string();
  } catch (const CardError &error) {
    result["active_serial"] = "";
    // The stable code is preferred; the message text stands in when the error has none.
    result["active_error"] = error.code().value_or(error.what());
  }
  result["selected_serial"] = CardSelection::selectedSerial().value_or("");

  std::vector<CK_SLOT_ID> slots;
  try {
    slots = detail::slotList(functions, true);
  } catch (const CardError &) {
    slots.clear();
  }
  // A token that cannot be read is skipped, so this array can be shorter than the slot list.
  for (CK_SLOT_ID slot : slots)
    if (const auto info = tokenInfo(functions, slot)) tokens.push_back(tokenObject(functions, slot, *info));
}

} // namespace

// Takes lock() itself, and the mutex is not recursive, so the caller must not hold it already.
boost::json::object diagnose() {
  boost::json::object result;
  boost::json::array libraries;
  for (const std::string &path : candidates()) libraries.emplace_back(path);
  result["libraries"] = std::move(libraries);
  const char *environment = std::getenv(kLibraryVariable);
  result["env_library"] = environment ? environment : "";

  std::lock_guard guard(lock());
  boost::json::array tokens;
  CK_FUNCTION_LIST *functions = nullptr;
  try {
    // May load a driver as a side effect; it stays loaded for later callers.
    functions = &library();
  } catch (const CardError &error) {
    result["library"] = nullptr;
    result["library_error"] = error.what();
    result["library_error_code"] = error.code().value_or("CARD_ERROR");
    // Resets the handle and function list but leaves the registries, so the errors recorded during
    // the search can still be read below.
    unload();
  }
  if (functions) describeLoaded(*functions, result, tokens);

  // With a driver that was loaded earlier, these are the records of that earlier search.
  const Registries &found = driver().registries;
  if (!found.loadErrors.empty()) {
    boost::json::object errors;
    for (const auto &[path, text] : found.loadErrors) errors[path] = text;
    result["load_errors"] = std::move(errors);
  }
  if (!found.initErrors.empty()) {
    boost::json::object errors;
    for (const auto &[path, text] : found.initErrors) errors[path] = text;
    result["init_errors"] = std::move(errors);
  }
  if (!found.withoutCard.empty()) {
    boost::json::array paths;
    for (const std::string &path : found.withoutCard) paths.emplace_back(path);
    result["libraries_without_card"] = std::move(paths);
  }
  // Present even when empty, unlike the error members above.
  result["tokens"] = std::move(tokens);
  return result;
}

} // namespace Pkcs11
