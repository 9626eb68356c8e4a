#pragma once

#include "card/card_certificate.h"
#include "card/pin.h"
#include "card/pkcs11_api.h"
#include "common/bytes.h"
#include "common/errors.h"

#include <boost/json.hpp>

#include <chrono>
#include <exception>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The card layer's access to the vendor's PKCS #11 driver: finding and loading the driver, the token
// operations (certificate, signing, card list) and the diagnosis. All driver state is process-wide and
// only touched while `Pkcs11::lock()` is held; the public token operations take it themselves.
namespace Pkcs11 {

// The environment variable naming a driver that is tried before all others.
inline constexpr const char *kLibraryVariable = "TESMER_PKCS11_LIB";

// ---- Driver discovery and loading ----

// Where drivers are looked for. `defaultSearchTables()` holds the platform's fixed tables.
struct VendorRoot {
  std::string folder;                // listed for entries whose name matches a vendor hint
  std::string requiredSuffix;        // exact-case suffix an entry must have ("" for any)
  std::vector<std::string> subpaths; // appended to folder + "/" + name, in order ("" for the entry itself)
};

struct SearchTables {
  std::vector<std::string> knownLibraries;
  std::vector<std::string> scanFolders;
  std::vector<std::string> librarySuffixes; // exact case
  std::vector<std::string> namePatterns;    // lower case
  std::vector<std::string> vendorHints;     // lower case
  std::vector<VendorRoot> vendorRoots;
  std::vector<std::string> notDrivers; // exact file names in scanned folders that are no card drivers
};

const SearchTables &defaultSearchTables();

// Replaces the tables the process searches (tests and embedders point the search at their own folders);
// nothing restores the defaults.
void setSearchTables(std::optional<SearchTables> tables);

// Existing driver files in trial order: the environment's driver, the known libraries, then matching
// libraries in the scan and vendor folders. Duplicates (ignoring case, or links to a file already
// listed) keep their first spelling.
std::vector<std::string> candidates();

// Vendor folders worth scanning, in order. Unlistable folders give nothing.
std::vector<std::string> vendorFolders();

// The class of one loader error message.
struct LoadFailure {
  enum class Kind { dependency, architecture, blocked, other };
  Kind kind = Kind::other;
  std::string missingLibrary; // file name, for `dependency`
  bool operator==(const LoadFailure &) const = default;
};

// Classifies a `dlerror` text. `candidate` is the path that was being opened; it separates "the driver
// itself could not be opened" from "a library it needs is missing" in the dynamic loader's wording, and
// when the driver itself is named, its ELF header is read to tell "built for another machine" from
// "not there".
LoadFailure loadFailure(std::string_view text, std::string_view candidate = {});

// One summary error for a load attempt in which no candidate worked (returned, not thrown).
CardError classifyFailure(const std::vector<std::string> &candidates,
                          const std::map<std::string, std::string> &loadErrors,
                          const std::map<std::string, std::string> &initErrors,
                          const std::vector<std::string> &withoutCard);

// True exactly for a `CardError` whose code is "CARD_SELECTION_REQUIRED".
bool selectionPending(const std::exception &error);

// The one lock every token operation holds from loading the driver to closing its session. Not
// re-entrant.
std::mutex &lock();

// The loaded driver's function list, loading a driver first when none is. Throws `CardError`; the
// caller holds `lock()`.
CK_FUNCTION_LIST &library();

// Finalizes and closes the loaded driver, if any, so the next operation searches afresh. The caller
// holds `lock()` and has closed every session.
void unload();

// What the last load attempt recorded (the caller holds `lock()`).
struct Registries {
  std::optional<std::string> libraryPath;
  std::map<std::string, std::string> loadErrors;
  std::map<std::string, std::string> initErrors;
  std::vector<std::string> withoutCard;
};
const Registries &registries();

// ---- Tokens, certificates and signing ----

// One inserted token as `cards()` lists it.
struct CardInfo {
  std::string serial;
  std::string label;
  std::string model;
  std::string reader;
  std::string certificateOwner;
  std::string certificateIssuer;
  CK_ULONG minPinLength = 0;
  CK_ULONG maxPinLength = 0;
  bool inUse = false;
  bool operator==(const CardInfo &) const = default;
};

// The signing certificate of the token in use (non-repudiation certificate preferred). Throws `CardError`.
CardCertificate certificate();

// Logs in with `pin` and has the token sign `hash` (a SHA-256 digest): RSA keys sign its DigestInfo
// with PKCS #1 v1.5, EC keys sign the bare hash and return r||s. Throws `CardError`.
Bytes signHash(BytesView hash, const Pin &pin);

// Throws "CERT_EXPIRED" when `now` is past the certificate's notAfter; an unreadable certificate passes.
void ensureValid(BytesView der, std::chrono::system_clock::time_point now);

// The inserted tokens with their certificate owners, in slot order. Never throws.
std::vector<CardInfo> cards();

// Everything the host found about drivers and tokens, for support staff. Never throws.
boost::json::object diagnose();

// ---- Token helpers (caller holds `lock()` and a loaded driver) ----

std::vector<CK_SLOT_ID> slotList(bool tokenPresent);
std::vector<CK_SLOT_ID> tokenSlots();
CK_SLOT_ID activeSlot();
std::vector<CK_OBJECT_HANDLE> findObjects(CK_SESSION_HANDLE session, CK_OBJECT_CLASS objectClass);
std::optional<Bytes> attribute(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object, CK_ATTRIBUTE_TYPE type);

struct FoundCertificate {
  Bytes der;
  std::optional<Bytes> id;
};
std::optional<FoundCertificate> signingCertificate(CK_SESSION_HANDLE session);
CK_OBJECT_HANDLE privateKey(CK_SESSION_HANDLE session, const std::optional<Bytes> &certificateID);
Bytes sign(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE key, CK_MECHANISM_TYPE mechanism, BytesView data);

// The CardError for a failed PKCS #11 call (the PIN errors of a login are in card/pin_errors.h).
CardError cardFailure(CK_RV result);

} // namespace Pkcs11
