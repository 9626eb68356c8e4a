/*
 * Walks kTargets to write or remove one manifest per browser, with manifestFile deciding where
 * each lives. registerHost stores what manifestContent builds, and registeredPath reads the host
 * path back, which unregister uses to tell whether a manifest points into a given folder. Nothing
 * is remembered between calls: each works from the files as they are, and a filesystem error at
 * one browser leaves the rest to be processed.
 */
#include "native_messaging_manifests.h"

#include "common/json_write.h"
#include "common/workspace.h"
#include "json_file.h"
#include "service/extension_origins.h"
#include "service/extension_seen.h"

namespace fs = std::filesystem;
namespace json = boost::json;

namespace BrowserHelper {

namespace {
// A manifest is a few hundred bytes, the seen record a few browser keys.
constexpr std::size_t kMaxManifestBytes = 64 * 1024;
constexpr std::size_t kMaxSeenRecordBytes = 64 * 1024;

// Whether `path` leads inside `folder`, judged by name after "." and ".." are resolved: "/a/b.app/../c"
// lies outside "/a/b.app", and "/a/b.app" does not match "/a/b.apps/x".
bool leadsInto(const fs::path &path, const fs::path &folder) {
  fs::path normalFolder = folder.lexically_normal();
  // A trailing slash leaves an empty last element, so "/a/b.app/" is cut to "/a/b.app" before the
  // comparison.
  if (!normalFolder.has_filename()) normalFolder = normalFolder.parent_path();
  const fs::path relative = path.lexically_normal().lexically_relative(normalFolder);
  // An empty result means the two cannot be related, such as a relative path against an absolute
  // folder; "." is the folder itself, which does not count as inside.
  return !relative.empty() && relative != "." && *relative.begin() != "..";
}
} // namespace

std::optional<std::string> registeredPath(const Target &target, const UserLayout &layout) {
  const auto file = manifestFile(target, layout);
  if (!file) return std::nullopt;
  const auto manifest = readJsonFile(*file, kMaxManifestBytes);
  if (!manifest || !manifest->is_object()) return std::nullopt;
  const json::value *path = manifest->get_object().if_contains("path");
  if (!path || !path->is_string()) return std::nullopt;
  return std::string(path->get_string());
}

std::string manifestContent(const Target &target, const fs::path &host) {
  json::array allowed;
  if (target.firefox) {
    allowed.emplace_back(ExtensionOrigins::kFirefoxAddonId);
  } else {
    for (const std::string_view origin : ExtensionOrigins::kChromium) allowed.emplace_back(origin);
  }
  return compactJson({{"name", kHostName},
                      {"description", "Velmora signing host"},
                      {"path", host.string()},
                      {"type", "stdio"},
                      {target.firefox ? "allowed_extensions" : "allowed_origins", std::move(allowed)}}) +
         "\n";
}

std::vector<fs::path> registerHost(const UserLayout &layout, const fs::path &host) {
  std::vector<fs::path> written;
  for (const Target &target : kTargets) {
    const auto profile = profileFolder(target, layout);
    const auto file = manifestFile(target, layout);
    std::error_code error;
    // Checked before create_directories, which would otherwise make a profile folder for a browser
    // the user does not have.
    if (!profile || !file || !fs::is_directory(*profile, error)) continue;
    try {
      fs::create_directories(file->parent_path());
      writeFileAtomically(*file, manifestContent(target, host));
      written.push_back(*file);
    } catch (const fs::filesystem_error &) {
      // A browser folder we may not write to: the other browsers still get theirs.
    }
  }
  return written;
}

std::vector<fs::path> unregister(const UserLayout &layout, const std::optional<fs::path> &pointingInto) {
  std::vector<fs::path> removed;
  for (const Target &target : kTargets) {
    const auto file = manifestFile(target, layout);
    if (!file) continue;
    if (pointingInto) {
      const auto path = registeredPath(target, layout);
      // With a folder given, a manifest whose path cannot be read is kept, since nothing shows
      // that it points there.
      if (!path || !leadsInto(*path, *pointingInto)) continue;
    }
    std::error_code error;
    // An absent file gives false without an error, so only manifests really deleted are listed.
    if (fs::remove(*file, error)) removed.push_back(*file);
  }
  return removed;
}

std::set<std::string> extensionSeenBrowsers() {
  const auto record = readJsonFile(extensionSeenFile(), kMaxSeenRecordBytes);
  if (!record || !record->is_object()) return {};
  std::set<std::string> keys;
  for (const auto &member : record->get_object()) {
    // One value that is not a string discards the whole record, including the keys already
    // collected.
    if (!member.value().is_string()) return {};
    keys.emplace(member.key());
  }
  return keys;
}

} // namespace BrowserHelper
