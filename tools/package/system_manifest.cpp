#include "helper/browser_table.h"
#include "helper/native_messaging_manifests.h"

#include <algorithm>
#include <fstream>
#include <iostream>

// Writes one browser's system-wide native-messaging manifest for the package, with the same content the
// helper writes per user, so that the extension ids are never copied by hand.
//   velmora-system-manifest BROWSER HOST OUTPUT
// BROWSER is a browser's key in the helper's table ("Chromium", "Google/Chrome", "Microsoft Edge",
// "Mozilla"); HOST the installed host program; OUTPUT the file to write.
int main(int argc, char **argv) {
  if (argc != 4) {
    std::cerr << "usage: velmora-system-manifest BROWSER HOST OUTPUT\n";
    return 2;
  }
  const std::string_view browser = argv[1];
  const auto target = std::find_if(BrowserHelper::kTargets.begin(), BrowserHelper::kTargets.end(),
                                   [&](const BrowserHelper::Target &t) { return t.browser == browser; });
  if (target == BrowserHelper::kTargets.end()) {
    std::cerr << "velmora-system-manifest: unknown browser " << browser << '\n';
    return 2;
  }
  std::ofstream out(argv[3], std::ios::binary | std::ios::trunc);
  out << BrowserHelper::manifestContent(*target, argv[2]);
  out.close();
  if (!out) {
    std::cerr << "velmora-system-manifest: cannot write " << argv[3] << '\n';
    return 1;
  }
  return 0;
}
