#pragma once

#include <thread>

// Starts OpenSSL's one-time set-up (its configuration file, the random generator's seeding, the default
// digests) on a thread of its own, so that it is done while the program waits for its first request
// rather than when that request first needs it. The returned thread is joined when it goes out of scope;
// keep it until the program's last use of OpenSSL, so that the set-up never races the clean-up at exit.
std::jthread startCryptoWarmUp();
