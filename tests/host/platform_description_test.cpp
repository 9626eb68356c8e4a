#include "host/platform_description.h"

#include <gtest/gtest.h>

namespace {

TEST(PlatformDescription, PrettyNameOfAnOsReleaseText) {
  struct Case {
    const char *name;
    const char *text;
    const char *expected;
  } cases[] = {
      {"double quotes", "NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nID=debian\n",
       "Debian GNU/Linux 12 (bookworm)"},
      {"single quotes", "PRETTY_NAME='Fedora Linux 40'\n", "Fedora Linux 40"},
      {"bare value", "PRETTY_NAME=Alpine\n", "Alpine"},
      {"escaped quote inside", "PRETTY_NAME=\"A \\\"quoted\\\" name\"", "A \"quoted\" name"},
      {"a key that only ends the same is another key", "X_PRETTY_NAME=\"no\"\n", ""},
      {"missing", "NAME=Debian\n", ""},
      {"empty text", "", ""},
      {"an unmatched quote is kept", "PRETTY_NAME=\"half\n", "\"half"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Host::prettyName(c.text), c.expected);
  }
}

TEST(PlatformDescription, ArchitectureNamesTheBuildsProcessorFamily) {
#if defined(__x86_64__)
  EXPECT_EQ(Host::architecture(), "X64");
#elif defined(__aarch64__)
  EXPECT_EQ(Host::architecture(), "ARM64");
#else
  EXPECT_FALSE(Host::architecture().empty());
#endif
}

} // namespace
