/*
 * Tests how Pkcs11::library() picks a driver from a list of candidate files and which CardError it
 * raises when none will do. Tests set up the fake module, usually narrow the candidates with
 * onlyCandidates, and load either directly under Pkcs11::lock() or through loadError(). They then
 * compare the error, the registries and the calls the fake recorded. The loader failures come from
 * real files: text, patched copies of the fake module, and small helper libraries.
 */
#include "card_test_support.h"

#include "common/localized.h"
#include "support/temp_dir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

// Search tables outlive a single test, so TearDown puts the empty ones back before the base class
// cleans up.
class DriverLoading : public CardLayerTest {
protected:
  // Only the given files are candidates, in this order.
  void onlyCandidates(const std::vector<std::string> &paths) {
    // A driver named by the environment would otherwise be tried ahead of the listed paths.
    unsetenv(Pkcs11::kLibraryVariable);
    Pkcs11::SearchTables tables;
    tables.knownLibraries = paths;
    Pkcs11::setSearchTables(tables);
  }
  void TearDown() override {
    Pkcs11::setSearchTables(Pkcs11::SearchTables{});
    CardLayerTest::TearDown();
  }

  // A copy of the fake module with bytes of its ELF header replaced.
  std::string patchedModule(const std::string &name, std::streamoff offset, std::string bytes) {
    const fs::path copy = folder / name;
    fs::copy_file(fakeModulePath(), copy);
    // Opening for both reading and writing keeps the copied content; opening for output alone
    // would empty the file.
    std::fstream file(copy, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(offset);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return copy.string();
  }

  // Takes the lock itself and releases it on return, so tests call it first and lock afterwards to
  // read the registries. If the driver loads after all, the test is marked failed and an empty
  // error comes back, so the remaining checks can still run.
  CardError loadError() {
    std::lock_guard guard(Pkcs11::lock());
    const auto error = errorOf([] { Pkcs11::library(); });
    if (!error) ADD_FAILURE() << "the driver loaded";
    return error.value_or(CardError(""));
  }

  TempDir folder;
};

TEST_F(DriverLoading, KeepsTheFirstDriverThatShowsAToken) {
  addSigningToken();
  fake().behaviour.forced["C_Initialize"] = CKR_CRYPTOKI_ALREADY_INITIALIZED; // still a started driver
  // Held for the rest of the test, because it covers both library() calls and the reads of the
  // registries between them.
  std::lock_guard guard(Pkcs11::lock());
  CK_FUNCTION_LIST &first = Pkcs11::library();
  EXPECT_EQ(Pkcs11::registries().libraryPath, fakeModulePath());
  // The probe opened one read-write session and closed it again.
  EXPECT_EQ(fake().record.sessionFlags, std::vector<CK_FLAGS>{CKF_SERIAL_SESSION | CKF_RW_SESSION});
  EXPECT_EQ(fake().record.openSessions, 0);

  // Loaded means loaded: nothing is searched, started or probed again.
  EXPECT_EQ(&Pkcs11::library(), &first);
  EXPECT_EQ(fake().record.count("C_Initialize"), 1);
  EXPECT_EQ(fake().record.count("C_OpenSession"), 1);
}

TEST_F(DriverLoading, DriverWithoutTokenPresentFlagIsAcceptedWhenItsTokenAnswers) {
  // The slot is missing from C_GetSlotList with CK_TRUE but present with CK_FALSE, and it still
  // opens a session. Loading therefore succeeds while activeSlot() finds no card.
  addSigningToken().presentFlag = false;
  std::lock_guard guard(Pkcs11::lock());
  EXPECT_NO_THROW(Pkcs11::library());
  const auto error = errorOf([] { Pkcs11::activeSlot(); });
  ASSERT_TRUE(error) << "an active slot without the token-present flag";
  EXPECT_EQ(error->code(), "NO_TOKEN");
  EXPECT_EQ(error->what(), localizedFormat("core_pkcs11_no_card"));
}

TEST_F(DriverLoading, DriverWhoseOnlySlotRefusesASessionIsFinalizedAndNamed) {
  addSigningToken().openSessionResult = CKR_TOKEN_NOT_RECOGNIZED;
  onlyCandidates({fakeModulePath()});
  const CardError error = loadError();
  EXPECT_EQ(error.code(), "NO_TOKEN");
  EXPECT_EQ(error.what(),
            localizedFormat("core_pkcs11_no_token_seen", {fs::path(fakeModulePath()).filename().string()}));
  // A driver that started but is not kept must be shut down exactly once.
  EXPECT_EQ(fake().record.finalized, 1);
  std::lock_guard guard(Pkcs11::lock());
  EXPECT_EQ(Pkcs11::registries().withoutCard, std::vector<std::string>{fakeModulePath()});
}

TEST_F(DriverLoading, StartFailuresAreRecordedPerCandidate) {
  addSigningToken();
  const std::string name = fs::path(fakeModulePath()).filename().string();
  // The arrange lambdas capture nothing, so they convert to plain function pointers. recorded is
  // the expected registry text: the failing function and its return value in hex.
  struct Case {
    const char *name;
    void (*arrange)(FakeBehaviour &);
    std::string recorded;
  };
  // CKR_GENERAL_ERROR is recorded as 0x5 and CKR_DEVICE_ERROR as 0x30. A null list or a missing
  // C_Initialize comes with CKR_OK, hence 0x0, and is blamed on C_GetFunctionList.
  const Case cases[] = {
      {"C_GetFunctionList fails", [](FakeBehaviour &b) { b.getFunctionListResult = CKR_GENERAL_ERROR; },
       "C_GetFunctionList 0x5"},
      {"null function list", [](FakeBehaviour &b) { b.nullFunctionList = true; }, "C_GetFunctionList 0x0"},
      {"no C_Initialize entry", [](FakeBehaviour &b) { b.missing.insert("C_Initialize"); }, "C_GetFunctionList 0x0"},
      {"C_Initialize fails", [](FakeBehaviour &b) { b.forced["C_Initialize"] = CKR_DEVICE_ERROR; },
       "C_Initialize 0x30"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The fields are reset one by one because a fresh FakeBehaviour would also drop the token
    // added above.
    fake().behaviour.getFunctionListResult = CKR_OK;
    fake().behaviour.nullFunctionList = false;
    fake().behaviour.missing.clear();
    fake().behaviour.forced.clear();
    c.arrange(fake().behaviour);
    // Cleared for each case, so the finalized count below covers this load alone.
    fake().record = FakeRecord{};
    const CardError error = loadError();
    EXPECT_EQ(error.code(), "DRIVER_LOAD_FAILED");
    EXPECT_EQ(error.what(), localizedFormat("core_pkcs11_driver_start_failed", {name}));
    std::lock_guard guard(Pkcs11::lock());
    EXPECT_EQ(Pkcs11::registries().initErrors.at(fakeModulePath()), c.recorded);
    EXPECT_EQ(fake().record.finalized, 0) << "a driver that did not start is not finalized";
  }
}

TEST_F(DriverLoading, LoaderFailuresOfRealFilesAreClassified) {
  const std::string garbage = writeFile(folder / "garbage-pkcs11.so", "not a library").string();
  const std::string elf32 = patchedModule("elf32-pkcs11.so", 4, "\x01");           // EI_CLASS = ELFCLASS32
  // Built from a C string, the argument ends at its zero byte, so only 0xb7 is written, at offset
  // 18. Byte 19 keeps the zero it has in an x86-64 header, where the machine is 62, stored as 3E
  // 00.
  const std::string otherMachine = patchedModule("arm-pkcs11.so", 18, "\xb7\x00"); // e_machine = AArch64
  const auto name = [](const std::string &path) { return fs::path(path).filename().string(); };
  struct Case {
    const char *name;
    std::vector<std::string> candidates;
    std::string code, message;
  };
  // Lists with two candidates also check precedence: a missing dependency wins over the garbage
  // file before it, and a wrong architecture wins over a missing dependency before it.
  const Case cases[] = {
      {"not an ELF file",
       {garbage},
       "DRIVER_LOAD_FAILED",
       localizedFormat("core_pkcs11_driver_load_failed", {name(garbage)})},
      {"missing dependency",
       {garbage, missingDependencyModulePath()},
       "DRIVER_LOAD_FAILED",
       localizedFormat("core_pkcs11_driver_dependency_missing",
                       {name(missingDependencyModulePath()), "libvelmora_fake_dependency.so"})},
      {"32-bit build",
       {missingDependencyModulePath(), elf32},
       "ARCH_UNSUPPORTED",
       localizedFormat("core_pkcs11_arch_unsupported", {name(elf32), "Intel"})},
      {"other machine",
       {otherMachine},
       "ARCH_UNSUPPORTED",
       localizedFormat("core_pkcs11_arch_unsupported", {name(otherMachine), "Intel"})},
      {"library without C_GetFunctionList is skipped silently",
       {notPkcs11ModulePath()},
       "NO_TOKEN",
       localizedFormat("core_pkcs11_no_token_seen", {name(notPkcs11ModulePath())})},
  };
  for (const Case &c : cases) {
    onlyCandidates(c.candidates);
    const CardError error = loadError();
    EXPECT_EQ(error.code(), c.code) << c.name;
    EXPECT_EQ(error.what(), c.message) << c.name;
  }
}

// Runs the owner's scope in another working folder and comes back.
class WorkingFolder {
public:
  // previous_ is set before the body runs, so it holds the folder from before the change.
  explicit WorkingFolder(const fs::path &folder) : previous_(fs::current_path()) { fs::current_path(folder); }
  // The object is local to the test while the temporary folder belongs to the fixture, so the
  // process has left that folder before it is removed.
  ~WorkingFolder() { fs::current_path(previous_); }
  // A copy would switch the working folder back a second time, possibly after other code had
  // changed it.
  WorkingFolder(const WorkingFolder &) = delete;
  WorkingFolder &operator=(const WorkingFolder &) = delete;

private:
  fs::path previous_;
};

// A driver named by file name only is searched for by the dynamic loader, not in the working folder;
// the loader then calls it missing, which says nothing about its processor architecture.
TEST_F(DriverLoading, BareNameTheLoaderDoesNotFindIsNoArchitectureProblem) {
  fs::copy_file(fakeModulePath(), folder / "bare-name-pkcs11.so");
  // The copy can now be reached by its bare name from the working folder, so a check of the file
  // itself would succeed where the dynamic loader does not look.
  const WorkingFolder inFolder(folder.path());
  onlyCandidates({"bare-name-pkcs11.so"});
  const CardError error = loadError();
  EXPECT_EQ(error.code(), "DRIVER_LOAD_FAILED");
  EXPECT_EQ(error.what(), localizedFormat("core_pkcs11_driver_load_failed", {"bare-name-pkcs11.so"}));
}

TEST_F(DriverLoading, LaterCandidateIsTriedAfterFailuresAndRegistriesDescribeThem) {
  addSigningToken();
  const std::string garbage = writeFile(folder / "garbage-pkcs11.so", "junk").string();
  // The first two fail in different ways: garbage leaves a load error, while the library without
  // C_GetFunctionList leaves none, so exactly one entry is expected below.
  onlyCandidates({garbage, notPkcs11ModulePath(), fakeModulePath()});
  std::lock_guard guard(Pkcs11::lock());
  EXPECT_NO_THROW(Pkcs11::library());
  EXPECT_EQ(Pkcs11::registries().libraryPath, fakeModulePath());
  EXPECT_EQ(Pkcs11::registries().loadErrors.size(), 1u);
  EXPECT_TRUE(Pkcs11::registries().loadErrors.contains(garbage));
}

TEST_F(DriverLoading, NothingInstalledIsNoDriver) {
  // An empty list differs from a list of unusable files, which gives DRIVER_LOAD_FAILED or
  // NO_TOKEN instead.
  onlyCandidates({});
  const CardError error = loadError();
  EXPECT_EQ(error.code(), "NO_DRIVER");
  EXPECT_EQ(error.what(), localizedFormat("core_pkcs11_no_driver"));
}

} // namespace
