#pragma once

// Shared machinery of the PKCS #11 layer: the process-wide driver state, the checked-call wrapper and
// the RAII owners of sessions, logins and object searches. Everything here runs with `Pkcs11::lock()`
// held.

#include "card/pkcs11.h"

#include <optional>
#include <string>
#include <vector>

namespace Pkcs11::detail {

struct DriverState {
  CK_FUNCTION_LIST *functions = nullptr;
  void *handle = nullptr;
  Registries registries;
};

DriverState &driver();

// Calls one function of the list; a missing entry answers CKR_FUNCTION_NOT_SUPPORTED, as if the driver
// had said so.
template <auto Member, class... Args> CK_RV call(const CK_FUNCTION_LIST &functions, Args... args) {
  const auto function = functions.*Member;
  return function ? function(args...) : CKR_FUNCTION_NOT_SUPPORTED;
}

// Throws `cardFailure(result)` for any result but CKR_OK.
void check(CK_RV result);

// "0x" and the value in upper-case hexadecimal without leading zeros.
std::string hexResult(CK_RV result);

// A fixed-size, blank-padded token text field as UTF-8 (invalid sequences replaced), without the NULs
// and blanks around it.
std::string tokenText(const unsigned char *field, std::size_t size);
template <std::size_t N> std::string tokenText(const unsigned char (&field)[N]) { return tokenText(field, N); }

std::vector<CK_SLOT_ID> slotList(const CK_FUNCTION_LIST &functions, bool tokenPresent);
std::vector<CK_SLOT_ID> tokenSlots(const CK_FUNCTION_LIST &functions);
std::optional<CK_TOKEN_INFO> tokenInfo(const CK_FUNCTION_LIST &functions, CK_SLOT_ID slot);

// The token serials of `slots` (empty text where the token cannot be read) and the slot index the card
// choice picks among them, with the reason when there is none.
struct Choice {
  std::vector<std::string> serials;
  int index = -1;
  std::optional<std::string> error;
};
Choice chooseSlot(const CK_FUNCTION_LIST &functions, const std::vector<CK_SLOT_ID> &slots);

// An open session, closed by the destructor.
class Session {
public:
  // Throws `cardFailure` when the session does not open.
  Session(const CK_FUNCTION_LIST &functions, CK_SLOT_ID slot, CK_FLAGS flags);
  ~Session();
  Session(const Session &) = delete;
  Session &operator=(const Session &) = delete;

  // A session, or nothing when it does not open.
  static std::optional<CK_SESSION_HANDLE> tryOpen(const CK_FUNCTION_LIST &functions, CK_SLOT_ID slot, CK_FLAGS flags,
                                                  CK_RV &result);
  CK_SESSION_HANDLE handle() const { return handle_; }

private:
  const CK_FUNCTION_LIST &functions_;
  CK_SESSION_HANDLE handle_ = 0;
};

// A user login on a session, logged out by the destructor.
class Login {
public:
  // Throws `pinError(result, slot)` when the token refuses the PIN.
  Login(const CK_FUNCTION_LIST &functions, const Session &session, CK_SLOT_ID slot, const Pin &pin);
  ~Login();
  Login(const Login &) = delete;
  Login &operator=(const Login &) = delete;

private:
  const CK_FUNCTION_LIST &functions_;
  CK_SESSION_HANDLE session_;
};

inline constexpr CK_FLAGS kReadOnlySession = CKF_SERIAL_SESSION;
inline constexpr CK_FLAGS kReadWriteSession = CKF_SERIAL_SESSION | CKF_RW_SESSION;

} // namespace Pkcs11::detail
