/*
 * Declares the binary contract between the system and a PKCS #11 driver loaded at run time: plain
 * data structures, call signatures and constants. Control enters through the driver's exported
 * C_GetFunctionList, which hands back a CK_FUNCTION_LIST; further calls go through the pointers in
 * that list, with info structures, attributes and mechanisms passed by address. The driver is
 * compiled separately, so member order and widths must match its own. A shifted entry would make a
 * call land in a different function.
 */
#pragma once

// The part of the PKCS #11 v2.x interface (OASIS Cryptographic Token Interface) this system uses,
// declared here from the standard's definitions. On the platforms we build for, structures take the
// platform's natural alignment and CK_ULONG is 8 bytes, as the standard's header defines them for
// LP64 Unix systems. Function-list entries the system never calls are kept as untyped pointers so that
// the offsets of the ones it does call stay right.

#include <cstdint>

extern "C" {

using CK_BYTE = unsigned char;
using CK_BBOOL = unsigned char;
using CK_ULONG = unsigned long;
using CK_FLAGS = CK_ULONG;
using CK_RV = CK_ULONG;
using CK_SLOT_ID = CK_ULONG;
using CK_SESSION_HANDLE = CK_ULONG;
using CK_OBJECT_HANDLE = CK_ULONG;
using CK_OBJECT_CLASS = CK_ULONG;
using CK_ATTRIBUTE_TYPE = CK_ULONG;
using CK_KEY_TYPE = CK_ULONG;
using CK_MECHANISM_TYPE = CK_ULONG;
using CK_USER_TYPE = CK_ULONG;
using CK_NOTIFICATION = CK_ULONG;
using CK_UTF8CHAR = unsigned char;

// Two single bytes without padding, so the size is 2. The parts are separate numbers and not a
// decimal fraction: major 2 with minor 40 means 2.40, which is later than 2.5.
struct CK_VERSION {
  CK_BYTE major;
  CK_BYTE minor;
};

// Filled by C_GetInfo. The text arrays are blank-padded and carry no terminating NUL, so they must
// be read by their size, as tokenText does, and not as C strings. manufacturerID ends at byte 34,
// and six bytes of padding bring flags to 40.
struct CK_INFO {
  CK_VERSION cryptokiVersion;
  CK_UTF8CHAR manufacturerID[32];
  CK_FLAGS flags;
  CK_UTF8CHAR libraryDescription[32];
  CK_VERSION libraryVersion;
};

// Describes a reader, with or without a card in it. The two texts fill 96 bytes, a multiple of 8,
// so flags follows without a gap; the versions end at 108 and tail padding gives 112.
struct CK_SLOT_INFO {
  CK_UTF8CHAR slotDescription[64];
  CK_UTF8CHAR manufacturerID[32];
  CK_FLAGS flags;
  CK_VERSION hardwareVersion;
  CK_VERSION firmwareVersion;
};

// Describes the card in a slot. The four leading arrays take 96 bytes, flags and the ten counters
// run to 184, the versions to 188 and utcTime to 204, which rounds up to 208.
struct CK_TOKEN_INFO {
  CK_UTF8CHAR label[32];
  CK_UTF8CHAR manufacturerID[32];
  CK_UTF8CHAR model[16];
  CK_BYTE serialNumber[16];
  // Holds the CKF_USER_PIN bits, which change with login attempts, so a copy read before an
  // attempt may be out of date after it.
  CK_FLAGS flags;
  CK_ULONG ulMaxSessionCount;
  CK_ULONG ulSessionCount;
  CK_ULONG ulMaxRwSessionCount;
  CK_ULONG ulRwSessionCount;
  CK_ULONG ulMaxPinLen;
  CK_ULONG ulMinPinLen;
  CK_ULONG ulTotalPublicMemory;
  CK_ULONG ulFreePublicMemory;
  CK_ULONG ulTotalPrivateMemory;
  CK_ULONG ulFreePrivateMemory;
  CK_VERSION hardwareVersion;
  CK_VERSION firmwareVersion;
  CK_BYTE utcTime[16];
};

// One entry of a template. For C_FindObjectsInit it holds a value to match. For
// C_GetAttributeValue, pValue is the caller's buffer and ulValueLen its size on entry and the real
// length on return; a null pValue asks for the length alone, so a caller can ask, allocate and
// then read.
struct CK_ATTRIBUTE {
  CK_ATTRIBUTE_TYPE type;
  void *pValue;
  CK_ULONG ulValueLen;
};

// Selects the algorithm for C_SignInit. CKM_RSA_PKCS and CKM_ECDSA take no parameter, so with them
// pParameter is null and ulParameterLen is 0.
struct CK_MECHANISM {
  CK_MECHANISM_TYPE mechanism;
  void *pParameter;
  CK_ULONG ulParameterLen;
};

using CK_NOTIFY = CK_RV (*)(CK_SESSION_HANDLE, CK_NOTIFICATION, void *);

// Declared ahead because the C_GetFunctionList signature points to the list, while the list itself
// has a member of that signature.
struct CK_FUNCTION_LIST;

using CK_C_Initialize = CK_RV (*)(void *initArgs);
using CK_C_Finalize = CK_RV (*)(void *reserved);
using CK_C_GetInfo = CK_RV (*)(CK_INFO *info);
using CK_C_GetFunctionList = CK_RV (*)(CK_FUNCTION_LIST **list);
using CK_C_GetSlotList = CK_RV (*)(CK_BBOOL tokenPresent, CK_SLOT_ID *slots, CK_ULONG *count);
using CK_C_GetSlotInfo = CK_RV (*)(CK_SLOT_ID slot, CK_SLOT_INFO *info);
using CK_C_GetTokenInfo = CK_RV (*)(CK_SLOT_ID slot, CK_TOKEN_INFO *info);
using CK_C_OpenSession = CK_RV (*)(CK_SLOT_ID slot, CK_FLAGS flags, void *application, CK_NOTIFY notify,
                                   CK_SESSION_HANDLE *session);
using CK_C_CloseSession = CK_RV (*)(CK_SESSION_HANDLE session);
using CK_C_Login = CK_RV (*)(CK_SESSION_HANDLE session, CK_USER_TYPE user, CK_UTF8CHAR *pin, CK_ULONG pinLength);
using CK_C_Logout = CK_RV (*)(CK_SESSION_HANDLE session);
using CK_C_GetAttributeValue = CK_RV (*)(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object, CK_ATTRIBUTE *attributes,
                                         CK_ULONG count);
using CK_C_FindObjectsInit = CK_RV (*)(CK_SESSION_HANDLE session, CK_ATTRIBUTE *attributes, CK_ULONG count);
using CK_C_FindObjects = CK_RV (*)(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE *objects, CK_ULONG maxCount,
                                   CK_ULONG *count);
using CK_C_FindObjectsFinal = CK_RV (*)(CK_SESSION_HANDLE session);
using CK_C_SignInit = CK_RV (*)(CK_SESSION_HANDLE session, CK_MECHANISM *mechanism, CK_OBJECT_HANDLE key);
using CK_C_Sign = CK_RV (*)(CK_SESSION_HANDLE session, CK_BYTE *data, CK_ULONG dataLength, CK_BYTE *signature,
                            CK_ULONG *signatureLength);

// An entry the system does not call; only its place in the list matters.
using CK_UNUSED_FN = void (*)();

// The v2.x function list, every entry in the standard's order.
struct CK_FUNCTION_LIST {
  // Takes 2 bytes, followed by 6 of padding, so the first pointer starts at offset 8.
  CK_VERSION version;
  CK_C_Initialize C_Initialize;
  CK_C_Finalize C_Finalize;
  CK_C_GetInfo C_GetInfo;
  CK_C_GetFunctionList C_GetFunctionList;
  CK_C_GetSlotList C_GetSlotList;
  CK_C_GetSlotInfo C_GetSlotInfo;
  CK_C_GetTokenInfo C_GetTokenInfo;
  // An untyped entry still fills one pointer. C_OpenSession has twelve entries before it and lies
  // at 8 + 12 * 8 = 104, which holds only while these five stay in place.
  CK_UNUSED_FN C_GetMechanismList;
  CK_UNUSED_FN C_GetMechanismInfo;
  CK_UNUSED_FN C_InitToken;
  CK_UNUSED_FN C_InitPIN;
  CK_UNUSED_FN C_SetPIN;
  CK_C_OpenSession C_OpenSession;
  CK_C_CloseSession C_CloseSession;
  CK_UNUSED_FN C_CloseAllSessions;
  CK_UNUSED_FN C_GetSessionInfo;
  CK_UNUSED_FN C_GetOperationState;
  CK_UNUSED_FN C_SetOperationState;
  CK_C_Login C_Login;
  CK_C_Logout C_Logout;
  CK_UNUSED_FN C_CreateObject;
  CK_UNUSED_FN C_CopyObject;
  CK_UNUSED_FN C_DestroyObject;
  CK_UNUSED_FN C_GetObjectSize;
  CK_C_GetAttributeValue C_GetAttributeValue;
  CK_UNUSED_FN C_SetAttributeValue;
  CK_C_FindObjectsInit C_FindObjectsInit;
  CK_C_FindObjects C_FindObjects;
  CK_C_FindObjectsFinal C_FindObjectsFinal;
  CK_UNUSED_FN C_EncryptInit;
  CK_UNUSED_FN C_Encrypt;
  CK_UNUSED_FN C_EncryptUpdate;
  CK_UNUSED_FN C_EncryptFinal;
  CK_UNUSED_FN C_DecryptInit;
  CK_UNUSED_FN C_Decrypt;
  CK_UNUSED_FN C_DecryptUpdate;
  CK_UNUSED_FN C_DecryptFinal;
  CK_UNUSED_FN C_DigestInit;
  CK_UNUSED_FN C_Digest;
  CK_UNUSED_FN C_DigestUpdate;
  CK_UNUSED_FN C_DigestKey;
  CK_UNUSED_FN C_DigestFinal;
  CK_C_SignInit C_SignInit;
  CK_C_Sign C_Sign;
  CK_UNUSED_FN C_SignUpdate;
  CK_UNUSED_FN C_SignFinal;
  CK_UNUSED_FN C_SignRecoverInit;
  CK_UNUSED_FN C_SignRecover;
  CK_UNUSED_FN C_VerifyInit;
  CK_UNUSED_FN C_Verify;
  CK_UNUSED_FN C_VerifyUpdate;
  CK_UNUSED_FN C_VerifyFinal;
  CK_UNUSED_FN C_VerifyRecoverInit;
  CK_UNUSED_FN C_VerifyRecover;
  CK_UNUSED_FN C_DigestEncryptUpdate;
  CK_UNUSED_FN C_DecryptDigestUpdate;
  CK_UNUSED_FN C_SignEncryptUpdate;
  CK_UNUSED_FN C_DecryptVerifyUpdate;
  CK_UNUSED_FN C_GenerateKey;
  CK_UNUSED_FN C_GenerateKeyPair;
  CK_UNUSED_FN C_WrapKey;
  CK_UNUSED_FN C_UnwrapKey;
  CK_UNUSED_FN C_DeriveKey;
  CK_UNUSED_FN C_SeedRandom;
  CK_UNUSED_FN C_GenerateRandom;
  CK_UNUSED_FN C_GetFunctionStatus;
  CK_UNUSED_FN C_CancelFunction;
  CK_UNUSED_FN C_WaitForSlotEvent;
};

} // extern "C"

static_assert(sizeof(CK_ULONG) == 8, "PKCS #11 on LP64 platforms uses an 8-byte CK_ULONG");
// The totals catch a dropped counter, but not two members of equal size that changed places.
static_assert(sizeof(CK_INFO) == 88 && sizeof(CK_SLOT_INFO) == 112 && sizeof(CK_TOKEN_INFO) == 208);
// Comes to 8 + 544 = 552 bytes. Only the number of entries is checked here, not their order.
static_assert(sizeof(CK_FUNCTION_LIST) == 8 + 68 * sizeof(void *), "68 entries after the version");

// Constants, with the standard's names and values.
inline constexpr CK_RV CKR_OK = 0x0;
inline constexpr CK_RV CKR_GENERAL_ERROR = 0x5;
inline constexpr CK_RV CKR_DEVICE_ERROR = 0x30;
inline constexpr CK_RV CKR_DEVICE_REMOVED = 0x32;
inline constexpr CK_RV CKR_FUNCTION_CANCELED = 0x50;
// Also produced on this side: detail::call returns it when the list has a null entry.
inline constexpr CK_RV CKR_FUNCTION_NOT_SUPPORTED = 0x54;
inline constexpr CK_RV CKR_KEY_FUNCTION_NOT_PERMITTED = 0x68;
inline constexpr CK_RV CKR_MECHANISM_INVALID = 0x70;
inline constexpr CK_RV CKR_PIN_INCORRECT = 0xA0;
inline constexpr CK_RV CKR_PIN_INVALID = 0xA1;
inline constexpr CK_RV CKR_PIN_LEN_RANGE = 0xA2;
inline constexpr CK_RV CKR_PIN_EXPIRED = 0xA3;
inline constexpr CK_RV CKR_PIN_LOCKED = 0xA4;
inline constexpr CK_RV CKR_TOKEN_NOT_PRESENT = 0xE0;
inline constexpr CK_RV CKR_TOKEN_NOT_RECOGNIZED = 0xE1;
// The loader accepts this from C_Initialize as a successful start, since the driver is usable.
inline constexpr CK_RV CKR_CRYPTOKI_ALREADY_INITIALIZED = 0x191;

inline constexpr CK_OBJECT_CLASS CKO_CERTIFICATE = 1;
inline constexpr CK_OBJECT_CLASS CKO_PRIVATE_KEY = 3;

inline constexpr CK_ATTRIBUTE_TYPE CKA_CLASS = 0x0;
inline constexpr CK_ATTRIBUTE_TYPE CKA_VALUE = 0x11;
inline constexpr CK_ATTRIBUTE_TYPE CKA_KEY_TYPE = 0x100;
inline constexpr CK_ATTRIBUTE_TYPE CKA_ID = 0x102;

inline constexpr CK_KEY_TYPE CKK_RSA = 0;
inline constexpr CK_KEY_TYPE CKK_EC = 3;

// Pads and signs the given bytes without hashing them, so the caller supplies the encoded digest.
inline constexpr CK_MECHANISM_TYPE CKM_RSA_PKCS = 0x1;
// Signs a digest computed by the caller; the signature is r and s joined at equal length, not a
// DER structure.
inline constexpr CK_MECHANISM_TYPE CKM_ECDSA = 0x1041;

inline constexpr CK_USER_TYPE CKU_USER = 1;

// Belongs to CK_SLOT_INFO::flags. Flag values are reused between structures, so a bit has meaning
// only for the field it was defined for.
inline constexpr CK_FLAGS CKF_TOKEN_PRESENT = 0x1;
inline constexpr CK_FLAGS CKF_RW_SESSION = 0x2;
// Required in every C_OpenSession call, which is why the read-only and the read-write session
// constants both contain it.
inline constexpr CK_FLAGS CKF_SERIAL_SESSION = 0x4;
inline constexpr CK_FLAGS CKF_PROTECTED_AUTHENTICATION_PATH = 0x100;
inline constexpr CK_FLAGS CKF_USER_PIN_COUNT_LOW = 0x10000;
inline constexpr CK_FLAGS CKF_USER_PIN_FINAL_TRY = 0x20000;
inline constexpr CK_FLAGS CKF_USER_PIN_LOCKED = 0x40000;
inline constexpr CK_FLAGS CKF_USER_PIN_TO_BE_CHANGED = 0x80000;

// All 64 bits set. It can come back in ulValueLen when an attribute cannot be read, so compare
// with it before using the length to allocate.
inline constexpr CK_ULONG CK_UNAVAILABLE_INFORMATION = ~CK_ULONG{0};
