/*
 * Picks one language for the process and answers text lookups from that language's string tables.
 * The choice runs from the stored code, through the locale environment, to a folder of tables,
 * which are parsed on the first lookup. Language, folder and tables are kept in function-local
 * statics, so a later change to the file or the environment has no effect until the process
 * restarts.
 */
#include "localized.h"

#include "app_bundle.h"
#include "strings_table.h"
#include "user_paths.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Search order matters: a key present in both Main and Help is answered from Main.
constexpr std::array<std::string_view, 9> kStringTables = {"Localizable", "Main", "Sign", "Verify", "Tools",
                                                           "Settings",    "Help", "Desk", "Helper"};
constexpr std::size_t kMaxLanguageFileBytes = 256;

std::string trimmed(std::string text) {
  // Takes unsigned char because std::isspace is undefined for negative values, which a plain char
  // can hold for bytes above 0x7F.
  const auto blank = [](unsigned char c) { return std::isspace(c) != 0; };
  text.erase(text.begin(), std::find_if_not(text.begin(), text.end(), blank));
  text.erase(std::find_if_not(text.rbegin(), text.rend(), blank).base(), text.end());
  return text;
}

std::string firstPreferredLanguage() {
  // LANGUAGE may be a colon-separated list, so "tr:en" gives "tr"; a set but empty variable counts
  // as unset here and below.
  if (const char *language = std::getenv("LANGUAGE"); language && language[0] != '\0') {
    std::string_view list(language);
    return std::string(list.substr(0, list.find(':')));
  }
  for (const char *variable : {"LC_ALL", "LC_MESSAGES", "LANG"})
    if (const char *value = std::getenv(variable); value && value[0] != '\0') return value;
  return "";
}

// The tables of the resolved language, loaded once in their search order.
const std::vector<StringsTable> &languageTables() {
  static const std::vector<StringsTable> tables = [] {
    std::vector<StringsTable> loaded;
    const fs::path &bundle = AppLanguage::resolved().bundle;
    for (std::string_view name : kStringTables)
      loaded.push_back(loadStringsTable(bundle / (std::string(name) + ".strings")));
    return loaded;
  }();
  return tables;
}

} // namespace

namespace AppPaths {
const fs::path &stringsBundle() {
  static const fs::path bundle = [] {
    const auto executable = AppBundle::executablePath();
    if (!executable) return fs::current_path();
    if (const auto app = AppBundle::enclosingApp(*executable)) return *app / "Contents" / "Resources";
    return executable->parent_path();
  }();
  return bundle;
}
} // namespace AppPaths

namespace AppLanguage {

fs::path storeFile() { return UserPaths::applicationSupport() / "Velmora" / "language.txt"; }

std::string systemLanguage() {
  std::string preferred = firstPreferredLanguage();
  std::transform(preferred.begin(), preferred.end(), preferred.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  // LANG=tr_TR.UTF-8 arrives here as "tr_tr.utf-8" and gives "tr"; an empty string gives "en".
  return preferred.starts_with("tr") ? "tr" : "en";
}

fs::path load(const std::string &code) {
  const fs::path folder = AppPaths::stringsBundle() / (code + ".lproj");
  std::error_code error;
  // A missing folder or a failed check falls back without throwing, so the state may name a
  // language whose own folder does not exist.
  return fs::is_directory(folder, error) ? folder : AppPaths::stringsBundle();
}

const State &resolved() {
  static std::mutex lock;
  static std::optional<State> state;
  std::lock_guard guard(lock);
  if (!state) {
    std::string code;
    if (std::ifstream in(storeFile(), std::ios::binary); in) {
      std::string text(kMaxLanguageFileBytes, '\0');
      in.read(text.data(), static_cast<std::streamsize>(text.size()));
      text.resize(static_cast<std::size_t>(in.gcount()));
      code = trimmed(std::move(text));
    }
    // A missing file, an empty one and an unknown code all end here, since none of them matches a
    // supported code.
    if (std::find(std::begin(supported), std::end(supported), code) == std::end(supported)) code = systemLanguage();
    // Must come before the next line, which moves the code away.
    fs::path bundle = load(code);
    state = State{std::move(code), std::move(bundle)};
  }
  return *state;
}

} // namespace AppLanguage

std::string localizedFormat(std::string_view key) {
  for (const StringsTable &table : languageTables())
    if (const auto found = table.find(key); found != table.end()) return found->second;
  return std::string(key);
}

std::string localizedFormat(std::string_view key, std::initializer_list<std::string_view> arguments) {
  return formatMessage(localizedFormat(key), arguments);
}
