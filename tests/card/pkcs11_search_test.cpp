/*
 * Tests the three steps around loading a driver: which files become candidates and in what order,
 * what a dynamic loader message means, and which of several failures is reported. The candidate
 * tests build a folder tree under a temporary root and point the search tables at it. The
 * LoadFailure and ClassifyFailure tests work on plain text and small files and load no driver.
 * Their case tables hold inputs beside the expected result, and the case name is printed when a
 * check fails.
 */
#include "card_test_support.h"

#include "card/elf_machine.h"

#include "common/localized.h"
#include "support/temp_dir.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>

namespace fs = std::filesystem;
using Pkcs11::LoadFailure;
using Kind = Pkcs11::LoadFailure::Kind;

namespace {

// Search tables that only look inside `root`.
Pkcs11::SearchTables tablesIn(const TempDir &root) {
  // Starts from the defaults to keep their suffixes and name patterns, and replaces just the lists
  // of paths, so drivers installed on the machine cannot slip in.
  Pkcs11::SearchTables tables = Pkcs11::defaultSearchTables();
  // The second path is never created, and the third differs from the first only in upper and lower
  // case.
  tables.knownLibraries = {(root / "known/libakisp11.so").string(), (root / "known/missing.so").string(),
                           (root / "KNOWN/LIBAKISP11.so").string()};
  // The second folder does not exist; the search has to pass over it without failing.
  tables.scanFolders = {(root / "scan").string(), (root / "unreadable-missing").string()};
  // Each entry gives a root, an ending the vendor folder's name must have, and the subfolders to
  // look in. Under opt the ending is empty, so SafeNet yields both itself and SafeNet/lib; under
  // apps only names ending in ".app" count.
  tables.vendorRoots = {{(root / "opt").string(), "", {"", "/lib"}},
                        {(root / "apps").string(), ".app", {"/Contents/Frameworks"}}};
  return tables;
}

class CandidateSearch : public CardLayerTest {
protected:
  void SetUp() override {
    CardLayerTest::SetUp();
    // Cleared so that candidates come from the tables alone until a test names a driver itself.
    unsetenv(Pkcs11::kLibraryVariable);
  }
  void TearDown() override {
    // The tables point into this test's temporary folder, so they must not reach the next test.
    Pkcs11::setSearchTables(Pkcs11::SearchTables{});
    CardLayerTest::TearDown();
  }
  TempDir root;
};

TEST_F(CandidateSearch, OrderDeduplicationSuffixAndPatternRules) {
  // Both spellings of the known library exist as files, so the second can only be dropped by the
  // comparison of names, not because it is absent. The other files each meet or break one rule of
  // the search.
  for (const char *file :
       {"known/libakisp11.so", "KNOWN/LIBAKISP11.so", "scan/b-pkcs11.so", "scan/a-P11.so", "scan/c-pkcs11.SO",
        "scan/libfoo.so", "scan/p11-kit-trust.so", "scan/etpkcs-x.dylib", "opt/SafeNet/lib/x-p11.so",
        "opt/SafeNet/y-akis.so", "opt/unrelated/z-p11.so", "apps/eToken.app/Contents/Frameworks/e-p11.so",
        "apps/eToken/Contents/Frameworks/f-p11.so", "env/My-Driver.so"})
    writeFile(root / file, "x");
  Pkcs11::setSearchTables(tablesIn(root));

  // opt/unrelated is no known vendor, and apps/eToken lacks the ".app" ending, so neither appears.
  // The .app folder itself is not listed either, because its only subfolder entry is
  // Contents/Frameworks.
  EXPECT_EQ(Pkcs11::vendorFolders(),
            (std::vector<std::string>{(root / "opt/SafeNet").string(), (root / "opt/SafeNet/lib").string(),
                                      (root / "apps/eToken.app/Contents/Frameworks").string()}));

  // The environment's driver comes first; a differently-cased duplicate of a known library is dropped;
  // scan folders are sorted by name; ".SO", ".dylib" on Linux and names without a pattern are not
  // libraries, nor known non-drivers; vendor folders follow the scan folders.
  setenv(Pkcs11::kLibraryVariable, (root / "env/My-Driver.so").c_str(), 1);
  // Within the vendor folders the order is that of vendorFolders(), so y-akis.so in SafeNet comes
  // before x-p11.so in SafeNet/lib although x sorts first.
  EXPECT_EQ(Pkcs11::candidates(), (std::vector<std::string>{
                                      (root / "env/My-Driver.so").string(),
                                      (root / "known/libakisp11.so").string(),
                                      (root / "scan/a-P11.so").string(),
                                      (root / "scan/b-pkcs11.so").string(),
                                      (root / "opt/SafeNet/y-akis.so").string(),
                                      (root / "opt/SafeNet/lib/x-p11.so").string(),
                                      (root / "apps/eToken.app/Contents/Frameworks/e-p11.so").string(),
                                  }));

  // A driver named by the environment that does not exist is ignored.
  setenv(Pkcs11::kLibraryVariable, (root / "env/absent.so").c_str(), 1);
  // With the environment's driver ignored, the first known library moves to the front.
  EXPECT_EQ(Pkcs11::candidates().front(), (root / "known/libakisp11.so").string());
}

// Distributions link one driver into several library folders; each real file is tried and named once.
TEST_F(CandidateSearch, LinksToOneDriverFromSeveralFoldersAreOneCandidate) {
  fs::create_directories(root / "first");
  fs::create_directories(root / "second");
  fs::create_symlink(fakeModulePath(), root / "first/vendor-pkcs11.so");
  fs::create_symlink(fakeModulePath(), root / "second/vendor-pkcs11.so");
  // A link to a link: it must be followed to the end to be recognised as the same driver, since
  // its direct target is not the real file.
  fs::create_symlink(root / "first/vendor-pkcs11.so", root / "second/z-chained-pkcs11.so");
  // A regular file of its own, which proves that the second folder is searched and only the
  // repeated links are dropped.
  const std::string own = writeFile(root / "second/own-pkcs11.so", "x").string();
  // Built without the defaults, so the suffix and the name pattern have to be given here as well.
  Pkcs11::SearchTables tables;
  tables.scanFolders = {(root / "first").string(), (root / "second").string()};
  tables.librarySuffixes = {".so"};
  tables.namePatterns = {"pkcs11"};
  Pkcs11::setSearchTables(tables);
  const std::string link = (root / "first/vendor-pkcs11.so").string();
  // The first link found stands for the driver and keeps its own path; the path of the real file
  // is not shown.
  EXPECT_EQ(Pkcs11::candidates(), (std::vector<std::string>{link, own}));

  // With no token anywhere the error names the driver once, not once per folder.
  fs::remove(own);
  // own-pkcs11.so had to be removed before this load: its content is no library, and a load error
  // would be reported ahead of the missing token.
  std::lock_guard guard(Pkcs11::lock());
  const auto error = errorOf([] { Pkcs11::library(); });
  ASSERT_TRUE(error) << "a driver loaded without a token";
  EXPECT_EQ(error->code(), "NO_TOKEN");
  EXPECT_EQ(error->what(), localizedFormat("core_pkcs11_no_token_seen", {"vendor-pkcs11.so"}));
}

TEST(LoadFailure, ClassifiesLoaderMessages) {
  // Path of the driver being loaded. A "cannot open shared object file" message about another name
  // means a missing dependency, while one about this path concerns the driver itself.
  const std::string self = "/usr/lib/x86_64-linux-gnu/vendor-pkcs11.so";
  struct Case {
    const char *name;
    std::string text;
    LoadFailure expected;
  };
  // The expected pair is the kind and, for a dependency, the bare file name:
  // "@rpath/libcrypto.3.dylib" and "/opt/v/lib/libdep.so" both lose their folders. Letter case
  // does not matter for the architecture and quarantine texts, but it does for "Library not
  // loaded".
  const Case cases[] = {
      {"macOS incompatible architecture",
       "dlopen(x): mach-o file, but is an Incompatible Architecture",
       {Kind::architecture, {}}},
      {"wrong architecture", "x: Wrong Architecture", {Kind::architecture, {}}},
      {"x86_64 slice where arm64e is needed", "(have 'x86_64', need 'arm64e')", {Kind::architecture, {}}},
      {"x86_64 alone is not enough", "(have 'x86_64')", {Kind::other, {}}},
      {"no matching architecture", "no matching architecture in universal wrapper", {Kind::architecture, {}}},
      {"missing dependency on macOS",
       "dlopen(/usr/local/lib/libakisp11.dylib, 0x0006): Library not loaded: @rpath/libcrypto.3.dylib\n  Referenced "
       "from: /usr/local/lib/libakisp11.dylib",
       {Kind::dependency, "libcrypto.3.dylib"}},
      {"marker is case-sensitive", "library not loaded: @rpath/libcrypto.3.dylib", {Kind::other, {}}},
      {"code signature", "code signature in (x) not valid for use in process", {Kind::blocked, {}}},
      {"quarantine", "file is in QUARANTINE", {Kind::blocked, {}}},
      {"team id", "mapping process and mapped file (non-platform) have different Team IDs", {Kind::blocked, {}}},
      {"glibc 32-bit class", self + ": wrong ELF class: ELFCLASS32", {Kind::architecture, {}}},
      {"glibc missing dependency",
       "libvendor-crypto.so.1: cannot open shared object file: No such file or directory",
       {Kind::dependency, "libvendor-crypto.so.1"}},
      {"glibc missing dependency with a path",
       "/opt/v/lib/libdep.so: cannot open shared object file: No such file "
       "or directory",
       {Kind::dependency, "libdep.so"}},
      {"glibc permission denied", self + ": cannot open shared object file: Permission denied", {Kind::blocked, {}}},
      {"glibc invalid ELF header", self + ": invalid ELF header", {Kind::other, {}}},
      {"anything else", "file too short", {Kind::other, {}}},
  };
  for (const Case &c : cases) EXPECT_EQ(Pkcs11::loadFailure(c.text, self), c.expected) << c.name;
}

// The first bytes of an ELF file: identification (64-bit, the given byte order), then e_type ET_DYN
// and e_machine, padded to a full 64-byte header.
std::string elfHeader(std::uint16_t machine, bool bigEndian = false) {
  // Byte 4 is 2 for 64-bit, byte 5 is 1 for little-endian or 2 for big-endian, and byte 6 is the
  // format version.
  std::string header = {'\x7f', 'E', 'L', 'F', 2, static_cast<char>(bigEndian ? 2 : 1), 1};
  // The identification takes 16 bytes, which puts e_type at offset 16 and e_machine at 18.
  header.resize(16, '\0');
  // Appends two bytes in the header's order: 62 becomes 3E 00 in little-endian and 00 3E in
  // big-endian.
  const auto put = [&](std::uint16_t value) {
    const char low = static_cast<char>(value & 0xFF), high = static_cast<char>(value >> 8);
    header += bigEndian ? std::string{high, low} : std::string{low, high};
  };
  put(3);
  put(machine);
  header.resize(64, '\0');
  return header;
}

// glibc names the driver itself as missing both when it is built for another machine and when it is
// really not there; only the first is an architecture problem.
TEST(LoadFailure, DriverTheLoaderCallsMissingIsCheckedByItsElfHeader) {
  const auto own = ElfMachine::ofThisProcess();
  ASSERT_TRUE(own) << "this test program's own ELF header";
  constexpr std::uint16_t kX86_64 = 62, kAArch64 = 183;
  // Chosen to differ from the running machine, so the test holds on both: 183 on x86-64 and 62 on
  // AArch64.
  const std::uint16_t other = *own == kAArch64 ? kX86_64 : kAArch64;
  TempDir folder;
  struct Case {
    const char *name;
    std::string candidate;
    std::optional<std::string> content; // nothing: no such file
    Kind expected;
  };
  // Only a complete header for another machine counts as an architecture problem. The text file is
  // 64 bytes long, so it fails on its content and not its length. The short header stops after 19
  // bytes, in the middle of e_machine at 18 and 19, so no machine can be read from it.
  const Case cases[] = {
      {"built for another machine", (folder / "other-pkcs11.so").string(), elfHeader(other), Kind::architecture},
      {"another machine, big-endian header", (folder / "big-pkcs11.so").string(), elfHeader(other, true),
       Kind::architecture},
      {"built for this machine", (folder / "same-pkcs11.so").string(), elfHeader(*own), Kind::other},
      {"not an ELF file", (folder / "text-pkcs11.so").string(), std::string(64, 'x'), Kind::other},
      {"header cut short", (folder / "short-pkcs11.so").string(), elfHeader(other).substr(0, 19), Kind::other},
      {"full path that does not exist", (folder / "absent-pkcs11.so").string(), std::nullopt, Kind::other},
      {"bare name that does not exist anywhere", "libvelmora-nowhere-pkcs11.so", std::nullopt, Kind::other},
  };
  for (const Case &c : cases) {
    if (c.content) writeFile(c.candidate, *c.content);
    // The message has the same form as one for a missing dependency, but it names the candidate
    // itself, so the answer has to come from the file on disk.
    const std::string text = c.candidate + ": cannot open shared object file: No such file or directory";
    EXPECT_EQ(Pkcs11::loadFailure(text, c.candidate), (LoadFailure{c.expected, {}})) << c.name;
  }
}

TEST(ClassifyFailure, PrefersTheMostTellingCause) {
  // Candidate order breaks ties between failures of the same kind.
  const std::vector<std::string> paths = {"/a/first.so", "/b/second.so", "/c/third.so"};
  const std::string missingDependency = "libdep.so: cannot open shared object file: No such file or directory";
  const std::string wrongClass = "/c/third.so: wrong ELF class: ELFCLASS32";
  // Both error maps are keyed by candidate path. loadErrors holds the loader's text, initErrors
  // the failing function with its code, and withoutCard the drivers that started but showed no
  // token.
  struct Case {
    const char *name;
    std::vector<std::string> candidates;
    std::map<std::string, std::string> loadErrors, initErrors;
    std::vector<std::string> withoutCard;
    std::string code, message;
  };
  // Together the cases fix the ranking: architecture, blocked, dependency, other load errors,
  // start errors, then no token. In the first case third.so wins although second.so comes earlier,
  // because kind counts before position. Drivers without a card are named in the order of
  // withoutCard, so third.so precedes first.so, and all candidates are named when that list is
  // empty too.
  const Case cases[] = {
      {"architecture beats an earlier dependency",
       paths,
       {{"/b/second.so", missingDependency}, {"/c/third.so", wrongClass}},
       {},
       {},
       "ARCH_UNSUPPORTED",
       localizedFormat("core_pkcs11_arch_unsupported", {"third.so", "Intel"})},
      {"blocked beats dependency",
       paths,
       {{"/a/first.so", missingDependency}, {"/b/second.so", "x: Permission denied"}},
       {},
       {},
       "DRIVER_LOAD_FAILED",
       localizedFormat("core_pkcs11_driver_blocked", {"second.so"})},
      {"dependency beats other",
       paths,
       {{"/a/first.so", "file too short"}, {"/b/second.so", missingDependency}},
       {},
       {},
       "DRIVER_LOAD_FAILED",
       localizedFormat("core_pkcs11_driver_dependency_missing", {"second.so", "libdep.so"})},
      {"first generic load failure, load errors beat start errors",
       paths,
       {{"/b/second.so", "file too short"}, {"/c/third.so", "invalid ELF header"}},
       {{"/a/first.so", "C_Initialize 0x5"}},
       {},
       "DRIVER_LOAD_FAILED",
       localizedFormat("core_pkcs11_driver_load_failed", {"second.so"})},
      {"no candidates", {}, {}, {}, {}, "NO_DRIVER", localizedFormat("core_pkcs11_no_driver")},
      {"first start failure in candidate order",
       paths,
       {},
       {{"/c/third.so", "C_Initialize 0x5"}, {"/b/second.so", "C_GetFunctionList 0x0"}},
       {"/a/first.so"},
       "DRIVER_LOAD_FAILED",
       localizedFormat("core_pkcs11_driver_start_failed", {"second.so"})},
      {"drivers without a card",
       paths,
       {},
       {},
       {"/c/third.so", "/a/first.so"},
       "NO_TOKEN",
       localizedFormat("core_pkcs11_no_token_seen", {"third.so, first.so"})},
      {"no card and nothing recorded names every candidate",
       paths,
       {},
       {},
       {},
       "NO_TOKEN",
       localizedFormat("core_pkcs11_no_token_seen", {"first.so, second.so, third.so"})},
  };
  for (const Case &c : cases) {
    // Everything the decision needs is passed in, so the paths need not exist and no registry has
    // to be prepared.
    const CardError error = Pkcs11::classifyFailure(c.candidates, c.loadErrors, c.initErrors, c.withoutCard);
    EXPECT_EQ(error.code(), c.code) << c.name;
    EXPECT_EQ(error.what(), c.message) << c.name;
    // Holds for every case: a failed driver search carries no details and must not be taken for a
    // PIN error.
    EXPECT_TRUE(error.details().empty()) << c.name;
    EXPECT_FALSE(error.isPinError()) << c.name;
  }
}

} // namespace
