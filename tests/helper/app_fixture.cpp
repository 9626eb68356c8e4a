/*
 * Puts on disk what the helper's tests look for: an application folder whose host is a stub shell
 * script, and browser manifests that can name that script's path.
 */
#include "app_fixture.h"

#include "support/temp_dir.h"

#include <boost/json.hpp>

#include <algorithm>
#include <stdexcept>

namespace fs = std::filesystem;
using namespace BrowserHelper;

fs::path makeApp(const fs::path &app, bool executable) {
  const fs::path host = writeFile(app / "Contents/Helpers/TesmerHost/TesmerSignerHost", "#!/bin/sh\n");
  // Replaces the permissions outright, so the non-executable host keeps only owner read and write.
  fs::permissions(host, executable ? fs::perms::owner_all : fs::perms::owner_read | fs::perms::owner_write);
  return host;
}

fs::path writeManifest(const Target &t, const UserLayout &layout, const std::string &content) {
  return writeFile(*manifestFile(t, layout), content);
}

std::string manifestPointingAt(const fs::path &host) {
  return boost::json::serialize(boost::json::object{{"name", kHostName}, {"path", host.string()}});
}
