/*
 * Finds the PKCS #11 drivers installed on the machine, loads the first one that shows a usable
 * token, and explains the outcome when none does. candidates() turns the search tables into an
 * ordered list of files; library() passes them one by one to tryLoad, which either fills the
 * shared DriverState or notes the reason in its Registries. When the list is used up,
 * classifyFailure reduces those notes to one CardError, reading dynamic loader messages through
 * loadFailure. library() and unload() do not lock, so callers hold lock() around them and for as
 * long as they use the driver.
 */
#include "card/elf_machine.h"
#include "card/pkcs11.h"
#include "card/pkcs11_internal.h"
#include "common/localized.h"

#include <dlfcn.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>

namespace fs = std::filesystem;

namespace Pkcs11 {

namespace {

// Separate from gLock, so candidates() works both with lock() held, as in library(), and without
// it, as in diagnose().
std::mutex gTablesLock;
std::optional<SearchTables> gTablesOverride;

// Returns a copy, so the mutex is released before any folder is read and a later setSearchTables
// cannot change a running search.
SearchTables currentTables() {
  std::lock_guard guard(gTablesLock);
  return gTablesOverride ? *gTablesOverride : defaultSearchTables();
}

std::string lowered(std::string_view text) {
  std::string out(text);
  // Works byte by byte, so the length stays the same and a position found in the lowered text is
  // valid in the original; loadFailure relies on this. The unsigned char parameter matters because
  // tolower is undefined for negative values.
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

bool containsAny(std::string_view text, const std::vector<std::string> &parts) {
  return std::any_of(parts.begin(), parts.end(), [&](const std::string &part) { return contains(text, part); });
}

// The last component of a path, ignoring trailing slashes.
std::string lastComponent(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  // "/opt/akia/lib/" gives "lib", a name without a slash is returned whole, and "/" stays "/".
  const auto slash = path.rfind('/');
  return std::string(slash == std::string_view::npos || path.size() == 1 ? path : path.substr(slash + 1));
}

// The entry names of a folder, sorted by plain byte comparison; nothing when it cannot be listed.
std::vector<std::string> sortedEntries(const std::string &folder) {
  std::vector<std::string> names;
  std::error_code error;
  // A folder that cannot be opened sets error and the loop does not start; an error during the
  // listing ends it with the names read so far.
  fs::directory_iterator it(folder, error), end;
  for (; !error && it != end; it.increment(error)) names.push_back(it->path().filename().string());
  // Directory order is unspecified; sorting keeps the trial order, and so the chosen driver, the
  // same from run to run.
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> vendorFoldersFrom(const SearchTables &tables) {
  std::vector<std::string> folders;
  for (const VendorRoot &root : tables.vendorRoots) {
    for (const std::string &name : sortedEntries(root.folder)) {
      // The suffix must match in exact case, while the hint is sought in the lowered name. Under
      // "/opt" with an empty suffix, "Akia" passes and yields "/opt/Akia", "/opt/Akia/lib" and
      // "/opt/Akia/lib64". Whether these exist is not checked here; sortedEntries returns nothing
      // for a missing one.
      if (!name.ends_with(root.requiredSuffix) || !containsAny(lowered(name), tables.vendorHints)) continue;
      const std::string base = root.folder + "/" + name;
      for (const std::string &subpath : root.subpaths) folders.push_back(base + subpath);
    }
  }
  return folders;
}

// An ordered list of existing files, each named once: a path differing only in letter case from an
// earlier one is dropped (case-insensitive file systems), and so is a path that resolves to a file
// already listed (links from several search folders to one driver). The first spelling stays.
class CandidateList {
public:
  void add(const std::string &path) {
    std::error_code error;
    if (path.empty() || !fs::exists(path, error)) return;
    // When the path cannot be resolved, error is set and only the spelling is compared and
    // remembered.
    const fs::path file = fs::canonical(path, error);
    const std::string spelling = lowered(path);
    if (seenSpellings_.contains(spelling) || (!error && seenFiles_.contains(file))) return;
    seenSpellings_.insert(spelling);
    if (!error) seenFiles_.insert(file);
    paths_.push_back(path);
  }
  // Moves the paths out, so it is meant as the last call on the list.
  std::vector<std::string> take() { return std::move(paths_); }

private:
  std::vector<std::string> paths_;
  std::set<std::string> seenSpellings_;
  std::set<fs::path> seenFiles_;
};

bool isLibraryName(const SearchTables &tables, const std::string &name) {
  // Tested first because these names would pass the rest: "p11-kit-proxy.so" has the suffix and
  // contains "p11".
  if (std::find(tables.notDrivers.begin(), tables.notDrivers.end(), name) != tables.notDrivers.end()) return false;
  // Only the end of the name counts, so "libakisp11.so" qualifies and "libakisp11.so.1" does not.
  const bool suffix = std::any_of(tables.librarySuffixes.begin(), tables.librarySuffixes.end(),
                                  [&](const std::string &s) { return name.ends_with(s); });
  return suffix && containsAny(lowered(name), tables.namePatterns);
}

// Guards the DriverState and the calls into the driver. It is not recursive, so code that runs
// under lock() must not take it again.
std::mutex gLock;

// The part of a glibc message that names the object which could not be opened: the text before the
// marker, without an object prefix ("a.so: b.so: cannot open ...").
std::string openedObject(std::string_view text, std::size_t marker) {
  std::string_view object = text.substr(0, marker);
  if (const auto colon = object.rfind(": "); colon != std::string_view::npos) object = object.substr(colon + 2);
  return std::string(object);
}

LoadFailure architectureFailure() { return {LoadFailure::Kind::architecture, {}}; }

} // namespace

// Passing nothing restores the default tables. A driver that is already loaded stays; the change
// takes effect at the next search.
void setSearchTables(std::optional<SearchTables> tables) {
  std::lock_guard guard(gTablesLock);
  gTablesOverride = std::move(tables);
}

std::vector<std::string> vendorFolders() { return vendorFoldersFrom(currentTables()); }

std::vector<std::string> candidates() {
  const SearchTables tables = currentTables();
  CandidateList list;
  // The environment path and the known libraries skip the name test of isLibraryName; they only
  // have to exist. Being added first, they also win over a scanned duplicate.
  if (const char *environment = std::getenv(kLibraryVariable)) list.add(environment);
  for (const std::string &path : tables.knownLibraries) list.add(path);

  std::vector<std::string> folders = tables.scanFolders;
  for (std::string &folder : vendorFoldersFrom(tables)) folders.push_back(std::move(folder));
  for (const std::string &folder : folders)
    for (const std::string &name : sortedEntries(folder))
      if (isLibraryName(tables, name)) list.add(folder + "/" + name);
  return list.take();
}

// Sorts a dlopen message into a kind. The tests run from specific to general and the first match
// decides, so their order matters; text that matches nothing becomes Kind::other.
LoadFailure loadFailure(std::string_view text, std::string_view candidate) {
  using Kind = LoadFailure::Kind;
  const std::string lower = lowered(text);
  if (contains(lower, "incompatible architecture") || contains(lower, "wrong architecture") ||
      (contains(lower, "have 'x86_64'") && contains(lower, "need 'arm64")) ||
      contains(lower, "no matching architecture"))
    return architectureFailure();

  constexpr std::string_view kNotLoaded = "Library not loaded: ";
  // Searched in the original text because the library name is shown with its own letter case.
  // "Library not loaded: @rpath/libfoo.dylib" followed by a newline gives "libfoo.dylib".
  if (const auto at = text.find(kNotLoaded); at != std::string_view::npos) {
    std::string_view word = text.substr(at + kNotLoaded.size());
    word = word.substr(0, word.find_first_of("\n "));
    return {Kind::dependency, lastComponent(word)};
  }
  if (containsAny(lower, {"system policy", "code signature", "not valid for use in process", "quarantine",
                          "operation not permitted", "team id"}))
    return {Kind::blocked, {}};

  // The GNU dynamic loader's wording. It answers "No such file or directory" for the driver's own path
  // when the file exists but was built for another machine, and names the missing library otherwise.
  // The same words for the driver's own path also mean it is really missing (a bare file name the
  // loader's search path does not hold), so only the file's ELF header can say "another machine".
  if (contains(lower, "wrong elf class")) return architectureFailure();
  // Written in lower case because it is sought in the lowered text; the position found is then
  // applied to the original.
  constexpr std::string_view kCannotOpen = ": cannot open shared object file: no such file or directory";
  if (const auto at = lower.find(kCannotOpen); at != std::string::npos) {
    const std::string object = openedObject(text, at);
    // With candidate "/usr/lib/libeToken.so", a message that starts with "libpcsclite.so.1" names
    // another file, so that file is the missing dependency. Without a candidate the two cases
    // cannot be told apart, and a dependency is assumed.
    if (candidate.empty() || object != candidate) return {Kind::dependency, lastComponent(object)};
    return ElfMachine::builtForAnotherMachine(object) ? architectureFailure() : LoadFailure{Kind::other, {}};
  }
  if (contains(lower, "permission denied")) return {Kind::blocked, {}};
  return {Kind::other, {}};
}

CardError classifyFailure(const std::vector<std::string> &candidates,
                          const std::map<std::string, std::string> &loadErrors,
                          const std::map<std::string, std::string> &initErrors,
                          const std::vector<std::string> &withoutCard) {
  using Kind = LoadFailure::Kind;
  // Built in candidate order, not in the map's alphabetical order, so that the error names the
  // driver tried earliest.
  std::vector<std::pair<std::string, LoadFailure>> failed;
  for (const std::string &path : candidates)
    if (const auto found = loadErrors.find(path); found != loadErrors.end())
      failed.emplace_back(path, loadFailure(found->second, path));

  const auto first = [&](Kind kind) {
    return std::find_if(failed.begin(), failed.end(), [&](const auto &pair) { return pair.second.kind == kind; });
  };
  if (!failed.empty()) {
    // A load failure outranks start failures and missing cards. Among load failures, architecture
    // comes before blocked and blocked before dependency, whichever driver came first.
    if (const auto it = first(Kind::architecture); it != failed.end())
      return CardError(localizedFormat("core_pkcs11_arch_unsupported", {lastComponent(it->first), "Intel"}),
                       "ARCH_UNSUPPORTED");
    if (const auto it = first(Kind::blocked); it != failed.end())
      return CardError(localizedFormat("core_pkcs11_driver_blocked", {lastComponent(it->first)}), "DRIVER_LOAD_FAILED");
    if (const auto it = first(Kind::dependency); it != failed.end())
      return CardError(localizedFormat("core_pkcs11_driver_dependency_missing",
                                       {lastComponent(it->first), it->second.missingLibrary}),
                       "DRIVER_LOAD_FAILED");
    return CardError(localizedFormat("core_pkcs11_driver_load_failed", {lastComponent(failed.front().first)}),
                     "DRIVER_LOAD_FAILED");
  }
  // Reached only without load errors; an empty list then means that no driver file was found.
  if (candidates.empty()) return CardError(localizedFormat("core_pkcs11_no_driver"), "NO_DRIVER");
  for (const std::string &path : candidates)
    if (initErrors.contains(path))
      return CardError(localizedFormat("core_pkcs11_driver_start_failed", {lastComponent(path)}), "DRIVER_LOAD_FAILED");

  std::string names;
  // Names the drivers that started but showed no usable token, or every candidate when none got
  // that far, joined as "libakisp11.so, opensc-pkcs11.so".
  for (const std::string &path : withoutCard.empty() ? candidates : withoutCard)
    names += (names.empty() ? "" : ", ") + lastComponent(path);
  return CardError(localizedFormat("core_pkcs11_no_token_seen", {names}), "NO_TOKEN");
}

// True only for a CardError with this code; other exception types make the cast null and give
// false.
bool selectionPending(const std::exception &error) {
  const auto *card = dynamic_cast<const CardError *>(&error);
  return card && card->code() == "CARD_SELECTION_REQUIRED";
}

std::mutex &lock() { return gLock; }

detail::DriverState &detail::driver() {
  // Created on first use. The language makes that creation thread-safe, but access to the fields
  // still needs lock().
  static DriverState state;
  return state;
}

// Refers to the live state, which the next search clears and refills, so read it under lock() or
// copy it.
const Registries &registries() { return detail::driver().registries; }

namespace {

// Opens one candidate and keeps it when it starts and shows a token a session opens on; records why
// otherwise.
bool tryLoad(const std::string &path, detail::DriverState &state) {
  Registries &registries = state.registries;
  // Clears any older message, so the text read after a failure belongs to this dlopen.
  dlerror();
  // RTLD_NOW makes unresolved symbols fail here and not in a later call; RTLD_LOCAL keeps one
  // driver's symbols from being used to resolve another's.
  void *handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char *message = dlerror();
    registries.loadErrors[path] = message ? message : "dlopen";
    return false;
  }
  const auto getFunctionList = reinterpret_cast<CK_C_GetFunctionList>(dlsym(handle, "C_GetFunctionList"));
  // A library without this symbol is not a PKCS #11 driver. It is closed without a record, so
  // classifyFailure knows it only as a candidate.
  if (!getFunctionList) {
    dlclose(handle);
    return false;
  }
  CK_FUNCTION_LIST *functions = nullptr;
  const CK_RV listed = getFunctionList(&functions);
  if (listed != CKR_OK || !functions || !functions->C_Initialize) {
    registries.initErrors[path] = "C_GetFunctionList " + detail::hexResult(listed);
    dlclose(handle);
    return false;
  }
  const CK_RV started = functions->C_Initialize(nullptr);
  if (started != CKR_OK && started != CKR_CRYPTOKI_ALREADY_INITIALIZED) {
    // A driver answering CKR_DEVICE_ERROR is recorded as "C_Initialize 0x30".
    registries.initErrors[path] = "C_Initialize " + detail::hexResult(started);
    dlclose(handle);
    return false;
  }
  for (CK_SLOT_ID slot : detail::tokenSlots(*functions)) {
    CK_RV result = CKR_OK;
    if (const auto session = detail::Session::tryOpen(*functions, slot, detail::kReadWriteSession, result)) {
      // tryOpen returns a bare handle with no owner, so the trial session has to be closed by
      // hand.
      detail::call<&CK_FUNCTION_LIST::C_CloseSession>(*functions, *session);
      // The state is filled only after a session has opened, so a rejected candidate never leaves
      // a pointer into a closed library.
      state.handle = handle;
      state.functions = functions;
      registries.libraryPath = path;
      return true;
    }
  }
  registries.withoutCard.push_back(path);
  // C_Finalize has to run before dlclose, while the driver's code is still mapped.
  detail::call<&CK_FUNCTION_LIST::C_Finalize>(*functions, nullptr);
  dlclose(handle);
  return false;
}

} // namespace

CK_FUNCTION_LIST &library() {
  detail::DriverState &state = detail::driver();
  // Once a driver is loaded it is returned without a new search, until unload() clears the state.
  if (state.functions) return *state.functions;

  // Drops the notes of an earlier failed search, which would otherwise shape the error thrown
  // below.
  state.registries.loadErrors.clear();
  state.registries.initErrors.clear();
  state.registries.withoutCard.clear();
  const std::vector<std::string> paths = candidates();
  for (const std::string &path : paths)
    if (tryLoad(path, state)) return *state.functions;
  const Registries &r = state.registries;
  throw classifyFailure(paths, r.loadErrors, r.initErrors, r.withoutCard);
}

// Finalizes, closes and then clears the pointers, so a second call does nothing and the next
// library() searches again. Function list references obtained earlier are invalid afterwards; the
// registries are kept.
void unload() {
  detail::DriverState &state = detail::driver();
  if (state.functions) detail::call<&CK_FUNCTION_LIST::C_Finalize>(*state.functions, nullptr);
  if (state.handle) dlclose(state.handle);
  state.functions = nullptr;
  state.handle = nullptr;
}

} // namespace Pkcs11
