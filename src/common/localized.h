#pragma once

#include <filesystem>
#include <string>
#include <string_view>

// The user's language and the lookup of message texts by key in the application folder's string
// tables. The language is decided once per process.
namespace AppLanguage {

// The language codes the product speaks, in order of preference.
inline constexpr std::string_view supported[] = {"tr", "en"};

struct State {
  std::string code;
  std::filesystem::path bundle; // the folder that holds this language's tables
};

// The file another program of the product writes with the user's chosen language code.
std::filesystem::path storeFile();

// The language of the process, resolved on first use under a lock and then kept.
const State &resolved();

// "tr" when the first preferred language of the locale environment starts with "tr", else "en".
std::string systemLanguage();

// The `<code>.lproj` folder among the strings bundle's resources, or the resources folder itself.
std::filesystem::path load(const std::string &code);

} // namespace AppLanguage

namespace AppPaths {
// The folder holding the string tables: the Resources folder of the enclosing application folder,
// or the folder of the executable when it runs outside one.
const std::filesystem::path &stringsBundle();
} // namespace AppPaths

// The text of `key` in the current language, searched through the tables in their fixed order; the
// key itself when no table has it.
std::string localizedFormat(std::string_view key);

// The text of `key` with its placeholders filled by `arguments`, in order.
std::string localizedFormat(std::string_view key, std::initializer_list<std::string_view> arguments);
