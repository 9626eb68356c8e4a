#include "card/pkcs11.h"

// The fixed places where vendors install their PKCS #11 drivers, per platform, in trial order. The search
// rules (order, case-insensitive de-duplication, exact-case suffixes, lower-case name patterns) are the
// same everywhere; only these tables differ.

namespace Pkcs11 {

namespace {

const std::vector<std::string> kNamePatterns = {"akis", "pkcs11", "p11", "etpkcs"};

const std::vector<std::string> kVendorHints = {
    "akia", "akis", "arksigner", "arkimza",   "safenet", "etoken",  "idprime", "gemalto", "thales",   "athena", "asep",
    "acs",  "acos", "tugra",     "turktrust", "eguven",  "e-guven", "eimza",   "e-imza",  "ayyildiz", "opensc"};

#if defined(__APPLE__)

SearchTables makeTables() {
  return {
      .knownLibraries = {"/usr/local/lib/libakisp11.dylib", "/usr/local/lib/akisp11.dylib",
                         "/Library/Akia/libakisp11.dylib", "/usr/local/akis/libakisp11.dylib",
                         "/usr/local/lib/libeTPkcs11.dylib", "/usr/local/lib/libeToken.dylib",
                         "/Library/Frameworks/eToken.framework/Versions/A/libeToken.dylib",
                         "/Applications/SafeNet Authentication Client.app/Contents/Frameworks/libeToken.dylib",
                         "/usr/local/lib/libIDPrimePKCS11.dylib",
                         "/Library/Frameworks/eToken.framework/Versions/A/libIDPrimePKCS11.dylib",
                         "/Library/Frameworks/eToken.framework/Versions/A/libeTPkcs11.dylib",
                         "/usr/local/lib/libacospkcs11.dylib", "/usr/local/lib/libASEP11.dylib",
                         "/Library/OpenSC/lib/opensc-pkcs11.so", "/usr/local/lib/opensc-pkcs11.so",
                         "/opt/homebrew/lib/opensc-pkcs11.so"},
      .scanFolders = {"/usr/local/lib", "/usr/lib", "/opt/homebrew/lib", "/Library/OpenSC/lib", "/Library"},
      .librarySuffixes = {".dylib", ".so"},
      .namePatterns = kNamePatterns,
      .vendorHints = kVendorHints,
      .vendorRoots = {{"/Library", "", {"", "/lib"}},
                      {"/Library/Frameworks", ".framework", {"", "/Versions/A"}},
                      {"/Applications",
                       ".app",
                       {"/Contents/Frameworks", "/Contents/MacOS", "/Contents/Resources", "/Contents/lib"}}},
  };
}

#else

// The Debian multiarch folder of this build's architecture.
#if defined(__x86_64__)
#define VELMORA_MULTIARCH "/usr/lib/x86_64-linux-gnu"
#elif defined(__aarch64__)
#define VELMORA_MULTIARCH "/usr/lib/aarch64-linux-gnu"
#else
#define VELMORA_MULTIARCH "/usr/lib"
#endif

SearchTables makeTables() {
  return {
      .knownLibraries = {"/usr/local/lib/libakisp11.so", "/usr/local/lib/akisp11.so", "/usr/lib/libakisp11.so",
                         "/opt/akia/lib/libakisp11.so", "/usr/local/akis/libakisp11.so", "/usr/lib/libeTPkcs11.so",
                         "/usr/lib/libeToken.so", "/usr/local/lib/libeTPkcs11.so", "/usr/lib/libIDPrimePKCS11.so",
                         "/usr/local/lib/libIDPrimePKCS11.so", "/usr/lib/libacospkcs11.so",
                         "/usr/local/lib/libacospkcs11.so", "/usr/lib/libASEP11.so",
                         VELMORA_MULTIARCH "/opensc-pkcs11.so", VELMORA_MULTIARCH "/pkcs11/opensc-pkcs11.so",
                         "/usr/local/lib/opensc-pkcs11.so"},
      .scanFolders = {"/usr/local/lib", "/usr/lib", VELMORA_MULTIARCH, VELMORA_MULTIARCH "/pkcs11", "/usr/lib/pkcs11"},
      .librarySuffixes = {".so"},
      .namePatterns = kNamePatterns,
      .vendorHints = kVendorHints,
      .vendorRoots = {{"/opt", "", {"", "/lib", "/lib64"}}},
      // p11-kit's trust store, proxy and remote client and OpenSC's call tracer sit beside the card drivers
      // and match the name patterns; the trust store even shows a token full of CA certificates.
      .notDrivers = {"p11-kit-trust.so", "p11-kit-proxy.so", "libp11-kit.so", "p11-kit-client.so", "pkcs11-spy.so"},
  };
}

#endif

} // namespace

const SearchTables &defaultSearchTables() {
  static const SearchTables tables = makeTables();
  return tables;
}

} // namespace Pkcs11
