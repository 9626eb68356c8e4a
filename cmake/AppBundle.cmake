# The build output is one relocatable application folder; the programs find their version and
# string tables by walking up from their own executable to it.
set(VELMORA_APP_NAME "Velmora Browser Helper")
set(VELMORA_APP_DIR "${CMAKE_BINARY_DIR}/${VELMORA_APP_NAME}.app")
set(VELMORA_CONTENTS_DIR "${VELMORA_APP_DIR}/Contents")
set(VELMORA_HOST_DIR "${VELMORA_CONTENTS_DIR}/Helpers/TesmerHost")
set(VELMORA_RESOURCES_DIR "${VELMORA_CONTENTS_DIR}/Resources")
set(VELMORA_HOST_PATH "${VELMORA_HOST_DIR}/TesmerSignerHost")

configure_file("${CMAKE_SOURCE_DIR}/resources/Info.plist.in" "${VELMORA_CONTENTS_DIR}/Info.plist" @ONLY)
