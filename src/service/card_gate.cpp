/*
 * Hands every caller the same mutex, built on first use.
 */
#include "card_gate.h"

namespace Serve {

std::mutex &cardGate() {
  static std::mutex gate;
  return gate;
}

} // namespace Serve
