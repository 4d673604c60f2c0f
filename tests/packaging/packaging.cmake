# The installed files and the Debian package.
add_project_test(packaging_tests LIBS res SOURCES
  packaging/icons_test.cpp
)
string(REPLACE ";" "," icon_sizes "${CAPTURE_ICON_SIZES}")
target_compile_definitions(packaging_tests PRIVATE
  CAPTURE_ICON_DIR="${CMAKE_BINARY_DIR}/packaging/icons" CAPTURE_APP_ID="${CAPTURE_APP_ID}"
  CAPTURE_ICON_SIZES=${icon_sizes} CAPTURE_ICONS_TOOL="$<TARGET_FILE:capture_icons>"
  CAPTURE_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
target_link_libraries(packaging_tests PRIVATE Qt6::Gui)
add_dependencies(packaging_tests packaging_files)
# The package of this tree, checked by lintian and the desktop's validators. The device tier
# installs it in its guest, so it is made first. A package of a sanitized program is no use.
if(NOT CAPTURE_SANITIZE)
  add_test(NAME Package COMMAND ${CMAKE_SOURCE_DIR}/tools/package.sh --tree ${CMAKE_BINARY_DIR})
  set_tests_properties(Package PROPERTIES TIMEOUT 300 FIXTURES_SETUP package)
  set(CAPTURE_DEB ${CMAKE_BINARY_DIR}/package/${CAPTURE_DEB_FILE})
endif()
