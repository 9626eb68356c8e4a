#pragma once

// A PKCS #11 module for tests whose answers a test sets: tokens, objects, forced return values, missing
// function-list entries. The test opens the same module file with dlopen, finds `fakePkcs11Module` and
// keeps that handle for the whole run, so the state below survives the card layer unloading and
// reloading the driver.

#include "card/pkcs11_api.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

struct FakeObject {
  CK_OBJECT_CLASS objectClass = 0;
  std::vector<std::uint8_t> value; // CKA_VALUE; empty means present but empty
  std::optional<std::vector<std::uint8_t>> id;
  std::optional<CK_KEY_TYPE> keyType;
};

struct FakeToken {
  std::string label = "Fake Token";
  std::string manufacturer = "Fake Maker";
  std::string model = "Fake Model";
  std::string serial = "0001";
  std::string reader = "Fake Reader 0";
  CK_FLAGS flags = 0x40D;
  CK_ULONG minPin = 4;
  CK_ULONG maxPin = 8;
  bool presentFlag = true; // listed by C_GetSlotList(CK_TRUE)
  CK_RV tokenInfoResult = CKR_OK;
  CK_RV openSessionResult = CKR_OK;
  std::vector<FakeObject> objects;
};

struct FakeBehaviour {
  CK_RV getFunctionListResult = CKR_OK;
  bool nullFunctionList = false;
  std::set<std::string> missing;       // entries left null in the function list, e.g. "C_Sign"
  std::map<std::string, CK_RV> forced; // a function's fixed answer, e.g. {"C_Login", CKR_PIN_LOCKED}
  std::string libraryManufacturer = "Fake Maker";
  CK_VERSION libraryVersion{2, 35};
  std::vector<std::uint8_t> signature = {0x5A, 0x5A, 0x5A, 0x5A};
  std::chrono::microseconds callDelay{0};
  std::vector<FakeToken> tokens; // slot i has the id kFirstSlot + i
};

struct FakeRecord {
  std::vector<std::string> calls;
  int initialized = 0;
  int finalized = 0;
  int openSessions = 0;
  int loggedIn = 0;
  std::vector<CK_FLAGS> sessionFlags;
  CK_MECHANISM_TYPE mechanism = ~CK_ULONG{0};
  CK_OBJECT_HANDLE signKey = 0;
  std::vector<std::uint8_t> signedData;
  std::vector<std::uint8_t> pin;
  bool overlapped = false;
  int count(const std::string &function) const {
    return static_cast<int>(std::count(calls.begin(), calls.end(), function));
  }
};

struct FakeModule {
  static constexpr CK_SLOT_ID kFirstSlot = 10;
  // Object j of token i has the handle objectHandle(i, j).
  static constexpr CK_OBJECT_HANDLE objectHandle(std::size_t token, std::size_t object) {
    return (token + 1) * 1000 + object + 1;
  }

  FakeBehaviour behaviour;
  FakeRecord record;
  std::mutex mutex;           // guards `record` against a faulty caller
  std::atomic<int> active{0}; // calls in progress; more than one at a time is an overlap

  void reset() {
    behaviour = FakeBehaviour{};
    record = FakeRecord{};
  }
};

extern "C" FakeModule *fakePkcs11Module();
