# What `cmake --install` puts where, and the Debian package CPack makes of it
# (`cpack -G DEB` in the build tree, or tools/package.sh, which also runs lintian on it).
include(GNUInstallDirs)

set(CAPTURE_PACKAGING_DIR ${CMAKE_CURRENT_LIST_DIR})
# The desktop file, the icons and the AppStream data share one name; the metainfo file says why it is this one.
set(CAPTURE_APP_ID org.example.capture)
set(CAPTURE_ICON_SIZES 16 24 32 48 64 128 256)

# The changelog's newest entry gives the version, so the two cannot disagree.
file(STRINGS ${CAPTURE_PACKAGING_DIR}/changelog CAPTURE_CHANGELOG_TOP LIMIT_COUNT 1)
if(NOT CAPTURE_CHANGELOG_TOP MATCHES "^capture \\(([^)]+)\\)")
  message(FATAL_ERROR "packaging/changelog does not begin with a 'capture (VERSION)' line")
endif()
set(CAPTURE_VERSION ${CMAKE_MATCH_1})
file(STRINGS ${CAPTURE_PACKAGING_DIR}/changelog CAPTURE_CHANGELOG_DATE REGEX "^ -- .*  " LIMIT_COUNT 1)
if(NOT CAPTURE_CHANGELOG_DATE MATCHES ", ([0-9]+) ([A-Z][a-z][a-z]) ([0-9][0-9][0-9][0-9]) ")
  message(FATAL_ERROR "packaging/changelog's newest entry has no date")
endif()
set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
list(FIND months ${CMAKE_MATCH_2} month)
math(EXPR month "${month} + 1" OUTPUT_FORMAT DECIMAL)
string(LENGTH "${month}" digits)
if(digits EQUAL 1)
  set(month "0${month}")
endif()
set(day ${CMAKE_MATCH_1})
string(LENGTH "${day}" digits)
if(digits EQUAL 1)
  set(day "0${day}")
endif()
set(CAPTURE_RELEASE_DATE "${CMAKE_MATCH_3}-${month}-${day}")

# The icon at each size, drawn from the program's own icon resource.
find_package(Qt6 REQUIRED COMPONENTS Gui)
add_executable(capture_icons ${CAPTURE_PACKAGING_DIR}/icon_tool.cpp)
target_link_libraries(capture_icons PRIVATE Qt6::Gui project_warnings)
set(icon_dir ${CMAKE_BINARY_DIR}/packaging/icons)
set(icon_files)
foreach(size IN LISTS CAPTURE_ICON_SIZES)
  list(APPEND icon_files ${icon_dir}/${size}x${size}/${CAPTURE_APP_ID}.png)
endforeach()
add_custom_command(OUTPUT ${icon_files}
  COMMAND capture_icons ${CMAKE_SOURCE_DIR}/res/icon128.bmp ${icon_dir} ${CAPTURE_APP_ID} ${CAPTURE_ICON_SIZES}
  DEPENDS capture_icons ${CMAKE_SOURCE_DIR}/res/icon128.bmp
  COMMENT "Drawing the program's icon at each size")

# Debian wants the changelog and manual page compressed, without a time in the header.
set(changelog_gz ${CMAKE_BINARY_DIR}/packaging/changelog.gz)
set(manual_gz ${CMAKE_BINARY_DIR}/packaging/capture.1.gz)
add_custom_command(OUTPUT ${changelog_gz}
  COMMAND gzip -9nc ${CAPTURE_PACKAGING_DIR}/changelog > ${changelog_gz}
  DEPENDS ${CAPTURE_PACKAGING_DIR}/changelog)
add_custom_command(OUTPUT ${manual_gz}
  COMMAND gzip -9nc ${CAPTURE_PACKAGING_DIR}/capture.1 > ${manual_gz}
  DEPENDS ${CAPTURE_PACKAGING_DIR}/capture.1)
add_custom_target(packaging_files ALL DEPENDS ${icon_files} ${changelog_gz} ${manual_gz})

configure_file(${CAPTURE_PACKAGING_DIR}/${CAPTURE_APP_ID}.metainfo.xml.in
               ${CMAKE_BINARY_DIR}/packaging/${CAPTURE_APP_ID}.metainfo.xml @ONLY)

# Directories made on the way get the usual modes whatever the umask of whoever installs.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
install(TARGETS capture RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CAPTURE_PACKAGING_DIR}/${CAPTURE_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_BINARY_DIR}/packaging/${CAPTURE_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
foreach(size IN LISTS CAPTURE_ICON_SIZES)
  install(FILES ${icon_dir}/${size}x${size}/${CAPTURE_APP_ID}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
install(FILES ${manual_gz} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CAPTURE_PACKAGING_DIR}/copyright ${changelog_gz} DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/capture)

# The package.
execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE CAPTURE_DEB_ARCH
                OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
if(NOT CAPTURE_DEB_ARCH)
  set(CAPTURE_DEB_ARCH amd64)
endif()
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME capture)
set(CPACK_PACKAGE_VERSION ${CAPTURE_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${CAPTURE_DEB_ARCH})
set(CPACK_DEBIAN_FILE_NAME capture_${CAPTURE_VERSION}_${CAPTURE_DEB_ARCH}.deb)
set(CAPTURE_DEB_FILE capture_${CAPTURE_VERSION}_${CAPTURE_DEB_ARCH}.deb)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "capture developers <capture@example.org>")
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The first line is the synopsis; CPack indents the others.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "webcam viewer that takes still pictures and records video
A small camera program: it opens a webcam and shows its picture live, can
stamp the date and time into it, saves BMP still pictures at once or after a
five-second self-timer, and records numbered AVI files through a choice of
video compressors, with or without sound. It also shows the camera's own
controls.")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
# Control files 0644 and the data owned by root, whoever builds the package.
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS ${CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS})
# The libraries the program links come from dpkg-shlibdeps (dpkg-dev).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# What it loads by name at run time, which no linking shows:
# - GStreamer elements: v4l2src (the camera), pulsesrc (the sound of a PulseAudio desktop, and of a
#   PipeWire one through pipewire-pulse), avimux, jpegenc/jpegdec, videocrop,
#   videobalance, vp8enc, lamemp3enc, alawenc/mulawenc come from -good; alsasrc (sound where no
#   sound server runs) from -alsa; videotestsrc, audiotestsrc, videoconvert, videoscale,
#   videorate, audioconvert, audioresample and audiorate from -base. Without them there
#   is no picture and no recording. gstreamer1.0-pulseaudio is only an empty transitional package
#   since pulsesrc moved into -good (1.18), so -good (>= 1.22) is what brings it.
# - The fonts the dialogs' layout is measured against (platform/gdi32/fonts.cpp).
# - Recommended: x264enc (-ugly) and libav's encoders add compressors to the lists. A sound
#   server (PipeWire's, as Debian's desktops have it, or PulseAudio) lets the program record while
#   other programs use the microphone too: without one it opens the cards' hw: devices, one
#   program at a time.
# Qt's xcb platform plugin ships in libqt6gui6 on Debian 12, which linking already brings.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "gstreamer1.0-plugins-base (>= 1.22), gstreamer1.0-plugins-good (>= 1.22), gstreamer1.0-alsa (>= 1.22), fonts-arphic-uming, fonts-croscore")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gstreamer1.0-plugins-ugly, gstreamer1.0-libav, pipewire-pulse | pulseaudio")
include(CPack)
