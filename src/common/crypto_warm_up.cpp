#include "crypto_warm_up.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <array>

std::jthread startCryptoWarmUp() {
  return std::jthread([] {
    OPENSSL_init_crypto(OPENSSL_INIT_LOAD_CONFIG, nullptr);
    std::array<unsigned char, 16> random{};
    RAND_bytes(random.data(), static_cast<int>(random.size()));
    OPENSSL_cleanse(random.data(), random.size());
    // Fetching fills the library's method cache; what is fetched here is released at once.
    for (const char *name : {"SHA256", "SHA384", "SHA512"}) EVP_MD_free(EVP_MD_fetch(nullptr, name, nullptr));
  });
}
