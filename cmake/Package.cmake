# The Debian package that scripts/package builds with CPack: the application folder under /opt/velmora,
# the browsers' system-wide native-messaging manifests naming the installed host, a desktop entry and
# the icon. The manifests are written at build time by the helper's own manifest code, so the package
# and `--register` can never disagree on the extension ids.
set(VELMORA_PACKAGE_NAME velmora-browser-helper)
set(VELMORA_INSTALLED_APP "/opt/velmora/${VELMORA_APP_NAME}.app")
set(VELMORA_INSTALLED_HOST "${VELMORA_INSTALLED_APP}/Contents/Helpers/TesmerHost/TesmerSignerHost")
set(package_stage "${CMAKE_BINARY_DIR}/package-stage")
set(package_sources "${PROJECT_SOURCE_DIR}/resources/package")
string(REGEX REPLACE "^/" "" app_destination "${VELMORA_INSTALLED_APP}")
# Installing does not build the whole project first: scripts/package builds it, and the package test
# builds only what the package holds, so it never waits for the tests and benchmarks of its build.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

# The application folder with the layout of the build's, programs stripped on the way.
install(TARGETS velmora_browser_helper DESTINATION "${app_destination}/Contents/MacOS")
install(TARGETS TesmerSignerHost DESTINATION "${app_destination}/Contents/Helpers/TesmerHost")
install(FILES "${VELMORA_CONTENTS_DIR}/Info.plist" DESTINATION "${app_destination}/Contents")
install(DIRECTORY "${VELMORA_RESOURCES_DIR}/" DESTINATION "${app_destination}/Contents/Resources")

# Each browser's key in the helper's table, and the folder its system-wide manifests are read from.
set(system_manifests
    "Chromium|etc/chromium/native-messaging-hosts"
    "Google/Chrome|etc/opt/chrome/native-messaging-hosts"
    "Microsoft Edge|etc/opt/edge/native-messaging-hosts"
    "Mozilla|usr/lib/mozilla/native-messaging-hosts")
set(package_files)
set(conffiles "")
foreach(entry IN LISTS system_manifests)
  string(REPLACE "|" ";" entry "${entry}")
  list(GET entry 0 browser)
  list(GET entry 1 folder)
  set(manifest "${package_stage}/${folder}/com.trannick.tesmer_signer.json")
  add_custom_command(
    OUTPUT "${manifest}"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${package_stage}/${folder}"
    COMMAND velmora_system_manifest "${browser}" "${VELMORA_INSTALLED_HOST}" "${manifest}"
    DEPENDS velmora_system_manifest
    VERBATIM)
  list(APPEND package_files "${manifest}")
  install(FILES "${manifest}" DESTINATION "${folder}")
  if(folder MATCHES "^etc/")
    string(APPEND conffiles "/${folder}/com.trannick.tesmer_signer.json\n")
  endif()
endforeach()
add_custom_target(velmora_package_files ALL DEPENDS ${package_files})
file(WRITE "${package_stage}/conffiles" "${conffiles}")

configure_file("${package_sources}/velmora-browser-helper.desktop.in" "${package_stage}/velmora-browser-helper.desktop"
               @ONLY)
install(FILES "${package_stage}/velmora-browser-helper.desktop" DESTINATION usr/share/applications)
install(FILES "${PROJECT_SOURCE_DIR}/resources/velmora-browser-helper.svg"
        DESTINATION usr/share/icons/hicolor/scalable/apps)

# Debian's documentation files: the copyright, and the changelog compressed reproducibly.
set(doc_folder "usr/share/doc/${VELMORA_PACKAGE_NAME}")
add_custom_command(
  OUTPUT "${package_stage}/changelog.gz"
  COMMAND gzip -9 -n -c "${package_sources}/changelog" > "${package_stage}/changelog.gz"
  DEPENDS "${package_sources}/changelog")
add_custom_target(velmora_package_changelog ALL DEPENDS "${package_stage}/changelog.gz")
install(FILES "${package_sources}/copyright" "${package_stage}/changelog.gz" DESTINATION "${doc_folder}")
install(FILES "${package_sources}/lintian-overrides" DESTINATION usr/share/lintian/overrides
        RENAME "${VELMORA_PACKAGE_NAME}")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME "${VELMORA_PACKAGE_NAME}")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_CONTACT "Velmora <destek@velmora.com.tr>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "smart-card signing for web pages and the browser extension")
# CPack puts the summary on the first line and this text, indented, below it.
set(CPACK_PACKAGE_DESCRIPTION
    "The helper keeps a local signing service running for the product's web\napplications and browser extension, and signs PDF, CAdES and XAdES\ndocuments with a smart card or USB token through its PKCS#11 driver.")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Besides the libraries the programs link (found by dpkg-shlibdeps): the opener of update packages, the
# port-holder lookup, and the Qt plugins that draw the window and its SVG icon.
# libcurl is loaded at run time, so the shared-library scan does not see it.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "xdg-utils, lsof, qt6-qpa-plugins, libqt6svg6, libcurl4")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "pcscd")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA "${package_stage}/conffiles")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
set(CPACK_PACKAGING_INSTALL_PREFIX "/")
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                                WORLD_READ WORLD_EXECUTE)
set(CPACK_PACKAGE_DIRECTORY "${CMAKE_BINARY_DIR}/package")
include(CPack)
