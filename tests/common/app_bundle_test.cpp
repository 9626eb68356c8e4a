/*
 * Checks how AppBundle finds the app folder around a path and reads string values from an
 * Info.plist, using files in a temporary folder.
 */
#include "common/app_bundle.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

namespace {

TEST(AppBundle, TheNearestAppFolderWithContentsEnclosesAPath) {
  TempDir dir;
  std::filesystem::create_directories(dir / "Outer.app/Contents/Helpers/Inner.app/Contents/MacOS");
  std::filesystem::create_directories(dir / "NotABundle.app/MacOS");
  const auto inner = dir.path() / "Outer.app/Contents/Helpers/Inner.app";
  EXPECT_EQ(AppBundle::enclosingApp(inner / "Contents/MacOS/program"), inner);
  // The path is Outer.app/Contents/Helpers, outside the inner app, so the search climbs to the
  // outer one.
  EXPECT_EQ(AppBundle::enclosingApp(inner.parent_path()), dir.path() / "Outer.app");
  // The .app ending is not enough; without a Contents folder the search passes over it and finds
  // nothing.
  EXPECT_FALSE(AppBundle::enclosingApp(dir.path() / "NotABundle.app/MacOS/program"));
}

TEST(AppBundle, ReadsAStringOfTheInformationDictionary) {
  TempDir dir;
  const auto plist = writeFile(dir / "Info.plist", "<plist><dict>\n"
                                                   "  <key>CFBundleName</key><integer>3</integer>\n"
                                                   "  <key>CFBundleShortVersionString</key>\n"
                                                   "  <string>2.5 &amp; more</string>\n"
                                                   "</dict></plist>");
  EXPECT_EQ(AppBundle::plistString(plist, "CFBundleShortVersionString"), "2.5 & more");
  // The value is an integer, so there is no result; the search must not run on to the string of
  // the next key.
  EXPECT_FALSE(AppBundle::plistString(plist, "CFBundleName"));
  EXPECT_FALSE(AppBundle::plistString(plist, "Missing"));
  EXPECT_FALSE(AppBundle::plistString(dir / "absent.plist", "CFBundleShortVersionString"));
}

} // namespace
