// Token text fields and the selection file come from drivers and other programs: whatever bytes they hold,
// the repaired text is well-formed UTF-8 and well-formed input comes back unchanged.
#include "card/utf8_text.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char *>(data), size);
  const std::string repaired = Utf8Text::repaired(input);
  if (!Utf8Text::valid(repaired)) std::abort();
  if (Utf8Text::valid(input) && repaired != input) std::abort();
  return 0;
}
