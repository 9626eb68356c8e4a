/*
 * Implements a PKCS #11 driver in memory whose answers a test sets: C_GetFunctionList hands out a
 * table of the functions below, and each of them starts with an Entry that logs the call. Answers
 * come from gModule.behaviour, and what the caller did goes into gModule.record, which a test
 * reads through fakePkcs11Module(). Session data sits apart in gSessions, so FakeModule::reset()
 * does not touch it. Slot ids become tokens through tokenOf, and session handles become sessions
 * through sessionOf. findObjects and signData continue from the state their init calls leave in
 * the session.
 */
#include "fake_pkcs11.h"

#include <algorithm>
#include <cstring>
#include <thread>

namespace {

constexpr CK_RV kAttributeTypeInvalid = 0x12;
constexpr CK_RV kBufferTooSmall = 0x150;
constexpr CK_RV kSlotIdInvalid = 0x3;
constexpr CK_RV kSessionHandleInvalid = 0xB3;
constexpr CK_RV kOperationNotInitialized = 0x91;

FakeModule gModule;

// State of one open session. The token field is an index into behaviour.tokens, not a slot id, so
// slot 11 gives 1. found and foundAt carry a search from one findObjects call to the next.
struct SessionState {
  std::size_t token = 0;
  bool loggedIn = false;
  std::vector<CK_OBJECT_HANDLE> found;
  std::size_t foundAt = 0;
  bool signing = false;
};
std::map<CK_SESSION_HANDLE, SessionState> gSessions;
// Keeps counting while the module stays loaded; finalize does not set it back, so a handle from
// before C_Finalize is not handed out again for a new session.
CK_SESSION_HANDLE gNextSession = 1;

// Marks one call: logs it, detects a second caller inside the module and applies a forced answer.
class Entry {
public:
  explicit Entry(const char *name) : name_(name) {
    // fetch_add returns the count before this call: 0 for a lone caller, 1 or more while another
    // call is still inside. The destructor lowers it again on every return path.
    if (gModule.active.fetch_add(1) != 0) {
      std::lock_guard guard(gModule.mutex);
      gModule.record.overlapped = true;
    }
    {
      std::lock_guard guard(gModule.mutex);
      gModule.record.calls.push_back(name);
    }
    // Sleeping while the active count is raised widens the window in which a second thread's call
    // is noticed as an overlap.
    if (gModule.behaviour.callDelay.count() > 0) std::this_thread::sleep_for(gModule.behaviour.callDelay);
  }
  ~Entry() { gModule.active.fetch_sub(1); }
  // An empty result means the function works out its own answer, which is not the same as a forced
  // CKR_OK: that one returns at once and fills no output.
  std::optional<CK_RV> forced() const {
    const auto found = gModule.behaviour.forced.find(name_);
    if (found == gModule.behaviour.forced.end()) return std::nullopt;
    return found->second;
  }

private:
  std::string name_;
};

// Fills a fixed-size token text field the way the standard wants it: blank-padded, not terminated.
template <std::size_t N> void pad(unsigned char (&field)[N], const std::string &text) {
  // Blanks go in first, so a short text leaves them behind it: "0001" in a 16-byte serial number
  // field is followed by 12 blanks. Longer text is cut at N bytes.
  std::memset(field, ' ', N);
  std::memcpy(field, text.data(), std::min(N, text.size()));
}

std::vector<FakeToken> &tokens() { return gModule.behaviour.tokens; }

FakeToken *tokenOf(CK_SLOT_ID slot) {
  // The lower bound is tested first because the subtraction is unsigned and would wrap for a slot
  // below kFirstSlot. With two tokens, slots 10 and 11 are valid and 12 gives null.
  if (slot < FakeModule::kFirstSlot || slot - FakeModule::kFirstSlot >= tokens().size()) return nullptr;
  return &tokens()[slot - FakeModule::kFirstSlot];
}

SessionState *sessionOf(CK_SESSION_HANDLE handle) {
  const auto found = gSessions.find(handle);
  return found == gSessions.end() ? nullptr : &found->second;
}

const FakeObject *objectOf(const SessionState &session, CK_OBJECT_HANDLE handle) {
  const std::vector<FakeObject> &objects = tokens()[session.token].objects;
  // Only the session's own token is searched, by recomputing each handle. Object 0 of token 0 is
  // 1001 and object 2 of token 1 is 2003.
  for (std::size_t j = 0; j < objects.size(); ++j)
    if (FakeModule::objectHandle(session.token, j) == handle) return &objects[j];
  return nullptr;
}

// Returns from the function that uses it, so its position decides what still happens under a
// forced answer: lines above it take effect, lines below it do not.
#define FORCED(entry)                                                                                                  \
  if (const auto answer = (entry).forced()) return *answer

CK_RV initialize(void *) {
  Entry entry("C_Initialize");
  // Counted before the forced answer, so a C_Initialize that is made to fail still shows up in the
  // record.
  ++gModule.record.initialized;
  FORCED(entry);
  return CKR_OK;
}

CK_RV finalize(void *) {
  Entry entry("C_Finalize");
  ++gModule.record.finalized;
  // Open sessions end with the module, and the two counters must drop to zero with them, or later
  // closes would count from a wrong base.
  gSessions.clear();
  gModule.record.openSessions = 0;
  gModule.record.loggedIn = 0;
  return CKR_OK;
}

CK_RV getInfo(CK_INFO *info) {
  Entry entry("C_GetInfo");
  FORCED(entry);
  *info = CK_INFO{};
  pad(info->manufacturerID, gModule.behaviour.libraryManufacturer);
  pad(info->libraryDescription, "Fake PKCS#11");
  info->libraryVersion = gModule.behaviour.libraryVersion;
  return CKR_OK;
}

CK_RV getSlotList(CK_BBOOL tokenPresent, CK_SLOT_ID *list, CK_ULONG *count) {
  Entry entry("C_GetSlotList");
  FORCED(entry);
  std::vector<CK_SLOT_ID> slots;
  // An absent token is left out without shifting the others: if token 0 is absent and token 1
  // present, the list holds just slot 11.
  for (std::size_t i = 0; i < tokens().size(); ++i)
    if (!tokenPresent || tokens()[i].presentFlag) slots.push_back(FakeModule::kFirstSlot + i);
  // A null list is a question for the size alone. With a list that is too short, the needed count
  // is still reported and nothing is copied.
  if (list && *count < slots.size()) {
    *count = slots.size();
    return kBufferTooSmall;
  }
  if (list) std::copy(slots.begin(), slots.end(), list);
  *count = slots.size();
  return CKR_OK;
}

CK_RV getSlotInfo(CK_SLOT_ID slot, CK_SLOT_INFO *info) {
  Entry entry("C_GetSlotInfo");
  FORCED(entry);
  const FakeToken *token = tokenOf(slot);
  if (!token) return kSlotIdInvalid;
  *info = CK_SLOT_INFO{};
  pad(info->slotDescription, token->reader);
  pad(info->manufacturerID, "Fake Reader Maker");
  // A slot whose token is marked absent still answers here; only the flag tells the caller.
  info->flags = token->presentFlag ? CKF_TOKEN_PRESENT : 0;
  return CKR_OK;
}

CK_RV getTokenInfo(CK_SLOT_ID slot, CK_TOKEN_INFO *info) {
  Entry entry("C_GetTokenInfo");
  FORCED(entry);
  const FakeToken *token = tokenOf(slot);
  if (!token) return kSlotIdInvalid;
  // A failure set on one token lets a test break a single slot while the others still answer,
  // which a forced answer for the function cannot do.
  if (token->tokenInfoResult != CKR_OK) return token->tokenInfoResult;
  *info = CK_TOKEN_INFO{};
  pad(info->label, token->label);
  pad(info->manufacturerID, token->manufacturer);
  pad(info->model, token->model);
  pad(info->serialNumber, token->serial);
  info->flags = token->flags;
  info->ulMinPinLen = token->minPin;
  info->ulMaxPinLen = token->maxPin;
  return CKR_OK;
}

CK_RV openSession(CK_SLOT_ID slot, CK_FLAGS flags, void *, CK_NOTIFY, CK_SESSION_HANDLE *session) {
  Entry entry("C_OpenSession");
  FORCED(entry);
  const FakeToken *token = tokenOf(slot);
  if (!token) return kSlotIdInvalid;
  if (token->openSessionResult != CKR_OK) return token->openSessionResult;
  *session = gNextSession++;
  SessionState state;
  state.token = slot - FakeModule::kFirstSlot;
  gSessions[*session] = state;
  // Reached only after a successful open, so refused attempts appear in calls but not in
  // openSessions or sessionFlags.
  ++gModule.record.openSessions;
  gModule.record.sessionFlags.push_back(flags);
  return CKR_OK;
}

CK_RV closeSession(CK_SESSION_HANDLE handle) {
  Entry entry("C_CloseSession");
  SessionState *session = sessionOf(handle);
  if (!session) return kSessionHandleInvalid;
  // Closing a logged-in session also ends its login, so the counter has to drop before the session
  // is erased.
  if (session->loggedIn) --gModule.record.loggedIn;
  gSessions.erase(handle);
  --gModule.record.openSessions;
  return CKR_OK;
}

CK_RV login(CK_SESSION_HANDLE handle, CK_USER_TYPE, CK_UTF8CHAR *pin, CK_ULONG length) {
  Entry entry("C_Login");
  // The PIN is copied before a forced answer can return, so a test can check what was sent even
  // when the login is refused. A null PIN of length 0 leaves the record empty.
  gModule.record.pin.assign(pin, pin + length);
  FORCED(entry);
  SessionState *session = sessionOf(handle);
  if (!session) return kSessionHandleInvalid;
  session->loggedIn = true;
  ++gModule.record.loggedIn;
  return CKR_OK;
}

CK_RV logout(CK_SESSION_HANDLE handle) {
  Entry entry("C_Logout");
  SessionState *session = sessionOf(handle);
  if (!session) return kSessionHandleInvalid;
  if (session->loggedIn) --gModule.record.loggedIn;
  session->loggedIn = false;
  return CKR_OK;
}

CK_RV getAttributeValue(CK_SESSION_HANDLE handle, CK_OBJECT_HANDLE objectHandle, CK_ATTRIBUTE *attributes,
                        CK_ULONG count) {
  Entry entry("C_GetAttributeValue");
  FORCED(entry);
  SessionState *session = sessionOf(handle);
  if (!session) return kSessionHandleInvalid;
  const FakeObject *object = objectOf(*session, objectHandle);
  if (!object) return 0x82; // CKR_OBJECT_HANDLE_INVALID
  // One bad attribute does not stop the loop: the others are still filled in, and the call returns
  // the code of the last failure met.
  CK_RV result = CKR_OK;
  for (CK_ULONG i = 0; i < count; ++i) {
    CK_ATTRIBUTE &attribute = attributes[i];
    std::vector<std::uint8_t> value;
    if (attribute.type == CKA_VALUE)
      value = object->value;
    else if (attribute.type == CKA_ID && object->id)
      value = *object->id;
    else if (attribute.type == CKA_KEY_TYPE && object->keyType) {
      // Numeric attributes travel as the raw bytes of their type, in the machine's own byte order.
      value.resize(sizeof(CK_KEY_TYPE));
      std::memcpy(value.data(), &*object->keyType, sizeof(CK_KEY_TYPE));
    } else if (attribute.type == CKA_CLASS) {
      value.resize(sizeof(CK_OBJECT_CLASS));
      std::memcpy(value.data(), &object->objectClass, sizeof(CK_OBJECT_CLASS));
    } else {
      // Also taken when the object has no id or key type set, so an unset optional looks like an
      // attribute the object does not have.
      attribute.ulValueLen = CK_UNAVAILABLE_INFORMATION;
      result = kAttributeTypeInvalid;
      continue;
    }
    // A null pValue asks for the length only and skips this check. A 20-byte value offered a
    // 16-byte buffer is marked unavailable and not copied in part.
    if (attribute.pValue && attribute.ulValueLen < value.size()) {
      attribute.ulValueLen = CK_UNAVAILABLE_INFORMATION;
      result = kBufferTooSmall;
      continue;
    }
    if (attribute.pValue) std::memcpy(attribute.pValue, value.data(), value.size());
    attribute.ulValueLen = value.size();
  }
  return result;
}

CK_RV findObjectsInit(CK_SESSION_HANDLE handle, CK_ATTRIBUTE *match, CK_ULONG count) {
  Entry entry("C_FindObjectsInit");
  FORCED(entry);
  SessionState *session = sessionOf(handle);
  if (!session) return kSessionHandleInvalid;
  // Only a CKA_CLASS entry of the right size narrows the search; other entries are ignored.
  // Without one, all objects of the token match.
  std::optional<CK_OBJECT_CLASS> wanted;
  for (CK_ULONG i = 0; i < count; ++i)
    if (match[i].type == CKA_CLASS && match[i].ulValueLen == sizeof(CK_OBJECT_CLASS))
      wanted = *static_cast<const CK_OBJECT_CLASS *>(match[i].pValue);
  // A new search drops what an earlier one left, so findObjects starts again at the first match.
  session->found.clear();
  session->foundAt = 0;
  const std::vector<FakeObject> &objects = tokens()[session->token].objects;
  for (std::size_t j = 0; j < objects.size(); ++j)
    if (!wanted || objects[j].objectClass == *wanted)
      session->found.push_back(FakeModule::objectHandle(session->token, j));
  return CKR_OK;
}

CK_RV findObjects(CK_SESSION_HANDLE handle, CK_OBJECT_HANDLE *objects, CK_ULONG maxCount, CK_ULONG *count) {
  Entry entry("C_FindObjects");
  FORCED(entry);
  SessionState *session = sessionOf(handle);
  if (!session) return kSessionHandleInvalid;
  *count = 0;
  // Hands out the matches in batches: three matches read with maxCount 2 give 2, then 1, then 0,
  // and the 0 tells the caller to stop.
  while (*count < maxCount && session->foundAt < session->found.size())
    objects[(*count)++] = session->found[session->foundAt++];
  return CKR_OK;
}

CK_RV findObjectsFinal(CK_SESSION_HANDLE handle) {
  Entry entry("C_FindObjectsFinal");
  SessionState *session = sessionOf(handle);
  if (!session) return kSessionHandleInvalid;
  // foundAt may stay as it is: with an empty list findObjects returns nothing, and findObjectsInit
  // sets it back to 0.
  session->found.clear();
  return CKR_OK;
}

CK_RV signInit(CK_SESSION_HANDLE handle, CK_MECHANISM *mechanism, CK_OBJECT_HANDLE key) {
  Entry entry("C_SignInit");
  FORCED(entry);
  SessionState *session = sessionOf(handle);
  if (!session) return kSessionHandleInvalid;
  gModule.record.mechanism = mechanism->mechanism;
  // The key handle is recorded without being looked up, so the test has to compare it with
  // FakeModule::objectHandle itself.
  gModule.record.signKey = key;
  session->signing = true;
  return CKR_OK;
}

CK_RV signData(CK_SESSION_HANDLE handle, CK_BYTE *data, CK_ULONG length, CK_BYTE *signature,
               CK_ULONG *signatureLength) {
  Entry entry("C_Sign");
  FORCED(entry);
  SessionState *session = sessionOf(handle);
  if (!session) return kSessionHandleInvalid;
  if (!session->signing) return kOperationNotInitialized;
  const std::vector<std::uint8_t> &answer = gModule.behaviour.signature;
  // Asking for the length leaves the operation open, as does a buffer that is too small, so the
  // caller can call again without a new C_SignInit.
  if (!signature) {
    *signatureLength = answer.size();
    return CKR_OK;
  }
  if (*signatureLength < answer.size()) return kBufferTooSmall;
  // Only the call that delivers the signature records the data. The answer is the preset one and
  // does not depend on data or key.
  gModule.record.signedData.assign(data, data + length);
  std::copy(answer.begin(), answer.end(), signature);
  *signatureLength = answer.size();
  session->signing = false;
  return CKR_OK;
}

// Lives at file scope because callers keep a pointer to it after C_GetFunctionList returns.
CK_FUNCTION_LIST gList;

template <class Function> void offer(Function &slot, Function function, const char *name) {
  // The missing set is read when the table is built, so a test must fill it before the driver is
  // loaded; later changes wait for the next C_GetFunctionList call.
  slot = gModule.behaviour.missing.contains(name) ? nullptr : function;
}

} // namespace

extern "C" {

__attribute__((visibility("default"))) FakeModule *fakePkcs11Module() { return &gModule; }

__attribute__((visibility("default"))) CK_RV C_GetFunctionList(CK_FUNCTION_LIST **list) {
  Entry entry("C_GetFunctionList");
  // Rebuilt on each call, so entries taken out for an earlier load come back once the test clears
  // the missing set.
  gList = CK_FUNCTION_LIST{};
  gList.version = {2, 40};
  offer(gList.C_Initialize, &initialize, "C_Initialize");
  offer(gList.C_Finalize, &finalize, "C_Finalize");
  offer(gList.C_GetInfo, &getInfo, "C_GetInfo");
  gList.C_GetFunctionList = &C_GetFunctionList;
  offer(gList.C_GetSlotList, &getSlotList, "C_GetSlotList");
  offer(gList.C_GetSlotInfo, &getSlotInfo, "C_GetSlotInfo");
  offer(gList.C_GetTokenInfo, &getTokenInfo, "C_GetTokenInfo");
  offer(gList.C_OpenSession, &openSession, "C_OpenSession");
  offer(gList.C_CloseSession, &closeSession, "C_CloseSession");
  offer(gList.C_Login, &login, "C_Login");
  offer(gList.C_Logout, &logout, "C_Logout");
  offer(gList.C_GetAttributeValue, &getAttributeValue, "C_GetAttributeValue");
  offer(gList.C_FindObjectsInit, &findObjectsInit, "C_FindObjectsInit");
  offer(gList.C_FindObjects, &findObjects, "C_FindObjects");
  offer(gList.C_FindObjectsFinal, &findObjectsFinal, "C_FindObjectsFinal");
  offer(gList.C_SignInit, &signInit, "C_SignInit");
  offer(gList.C_Sign, &signData, "C_Sign");
  *list = gModule.behaviour.nullFunctionList ? nullptr : &gList;
  // The result is independent of the pointer stored above, so a test can pair CKR_OK with a null
  // list, or an error with a filled one.
  return gModule.behaviour.getFunctionListResult;
}

} // extern "C"
