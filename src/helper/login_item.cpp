#include "login_item.h"

#include "helper_settings.h"
#include "service_log.h"

#include "common/app_bundle.h"
#include "common/workspace.h"

#include <fstream>
#include <optional>

namespace fs = std::filesystem;

namespace LoginItem {

namespace {
constexpr const char *kOfferedKey = "loginItemOffered";
// An autostart entry is a dozen lines; reading stops here whatever the file holds.
constexpr std::size_t kMaxEntryLines = 256;

// `program` as one argument of an Exec line: quoted, with the characters the desktop-entry rules
// reserve inside quotes escaped, then the string value's own escaping of backslashes, and "%" doubled
// so that it is not taken for a field code.
std::string execArgument(const std::string &program) {
  std::string quoted = "\"";
  for (const char c : program) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    quoted += c;
  }
  quoted += '"';
  std::string value;
  for (const char c : quoted) {
    if (c == '\\') value += '\\';
    if (c == '%') value += '%';
    value += c;
  }
  return value;
}

bool fail(const std::string &reason) {
  ServiceLog::append(ServiceLog::defaultPath(), "login item: " + reason);
  return false;
}
} // namespace

fs::path entryFile(const UserLayout &layout) {
  return layout.config / "autostart" / "com.trannick.plimo.browserhelper.desktop";
}

std::string desktopEntry(const fs::path &program) {
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=Velmora Browser Helper\n"
         "Comment=Keeps the local signing service running\n"
         "Exec=" +
         execArgument(program.string()) + " " + kLaunchArgument +
         "\n"
         "Terminal=false\n"
         "X-GNOME-Autostart-enabled=true\n";
}

bool enabled() {
  const fs::path file = entryFile(UserLayout::current());
  std::error_code error;
  if (!fs::is_regular_file(file, error)) return false;
  std::ifstream in(file);
  std::string line;
  for (std::size_t count = 0; count < kMaxEntryLines && std::getline(in, line); ++count)
    if (line == "Hidden=true" || line == "X-GNOME-Autostart-enabled=false") return false;
  return !in.bad();
}

bool set(bool on) {
  const fs::path file = entryFile(UserLayout::current());
  try {
    if (!on) {
      fs::remove(file);
      return true;
    }
    const std::optional<fs::path> program = AppBundle::executablePath();
    if (!program) return fail("the helper's own program cannot be found");
    fs::create_directories(file.parent_path());
    writeFileAtomically(file, desktopEntry(*program));
    return true;
  } catch (const fs::filesystem_error &error) {
    return fail(error.what());
  }
}

void offerOnFirstRun() {
  const auto offered = HelperSettings::value(kOfferedKey);
  if (offered && offered->is_bool() && offered->get_bool()) return;
  HelperSettings::store(kOfferedKey, true);
  set(true);
}

} // namespace LoginItem
