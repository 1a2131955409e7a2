# Installing textfx: the program and its display module, its desktop entry, icon, AppStream
# metainfo and manual page, and the Debian package made from them (CPack).
include(GNUInstallDirs)

set(TEXTFX_RELEASE_DATE 2026-12-22)
set(TEXTFX_HOMEPAGE "https://textfx.org" CACHE STRING "The project's home page, named by the metainfo")
set(TEXTFX_MAINTAINER "The textfx developers <maintainers@textfx.org>" CACHE STRING
    "The Debian package's maintainer")

set(data ${CMAKE_SOURCE_DIR}/data)
set(staged ${CMAKE_BINARY_DIR}/data)
configure_file(${data}/textfx.desktop.in ${staged}/${TEXTFX_APP_ID}.desktop @ONLY)
configure_file(${data}/textfx.metainfo.xml.in ${staged}/${TEXTFX_APP_ID}.metainfo.xml @ONLY)
configure_file(${data}/textfx.1.in ${staged}/textfx.1 @ONLY)

# The icon's PNG sizes, drawn from the SVG, and the compressed manual page.
find_program(RSVG_CONVERT rsvg-convert REQUIRED)
find_program(GZIP gzip REQUIRED)
set(icon_pngs)
foreach(size 48 256)
  set(png ${staged}/icons/${size}/${TEXTFX_APP_ID}.png)
  add_custom_command(OUTPUT ${png}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${staged}/icons/${size}
    COMMAND ${RSVG_CONVERT} --width ${size} --height ${size} --output ${png} ${data}/textfx.svg
    DEPENDS ${data}/textfx.svg
    COMMENT "Drawing the ${size} px icon")
  list(APPEND icon_pngs ${png})
endforeach()
add_custom_command(OUTPUT ${staged}/textfx.1.gz
  COMMAND ${GZIP} -9nc ${staged}/textfx.1 > ${staged}/textfx.1.gz
  DEPENDS ${staged}/textfx.1
  COMMENT "Compressing the manual page")
add_custom_command(OUTPUT ${staged}/changelog.gz
  COMMAND ${GZIP} -9nc ${data}/changelog > ${staged}/changelog.gz
  DEPENDS ${data}/changelog)
add_custom_target(textfx_data ALL DEPENDS ${icon_pngs} ${staged}/textfx.1.gz ${staged}/changelog.gz)

# The GTK backend's module goes to a library folder of the program's own; the
# program finds it there relative to its own file, wherever it is installed.
set(TEXTFX_MODULE_INSTALL_DIR ${CMAKE_INSTALL_LIBDIR}/textfx)
file(RELATIVE_PATH module_from_program ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR}/textfx)
set_property(SOURCE ${CMAKE_SOURCE_DIR}/src/kit/display/gtk/loader.cpp APPEND PROPERTY
             COMPILE_DEFINITIONS TEXTFX_MODULE_DIR="${module_from_program}")

install(TARGETS textfx RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS textfx_gtk_module LIBRARY DESTINATION ${TEXTFX_MODULE_INSTALL_DIR})
install(FILES ${staged}/${TEXTFX_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${staged}/${TEXTFX_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${data}/textfx.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
        RENAME ${TEXTFX_APP_ID}.svg)
foreach(size 48 256)
  install(FILES ${staged}/icons/${size}/${TEXTFX_APP_ID}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
install(FILES ${staged}/textfx.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${data}/copyright ${staged}/changelog.gz DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/textfx)

# make deb: the Debian package. The libraries it needs come from the binary
# (dpkg-shlibdeps); the fonts that the font rules map to, and the picture
# loaders (SVG for the icon, and the formats the README lists), are named
# here, because nothing links against them.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME textfx)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${TEXTFX_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "draw a line of text in one of three effects")
set(CPACK_PACKAGE_DESCRIPTION "textfx draws a line of text that you type in a 640x480 window,
as gradient text, in the colours of a picture you choose, or as 3D
text. The same effects can be rendered from the command line into
picture files, with no window. The program's texts are Chinese.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${TEXTFX_HOMEPAGE})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "fonts-arphic-uming, fonts-wqy-zenhei, fonts-liberation2 | fonts-liberation, fonts-paratype, librsvg2-common, webp-pixbuf-loader, libavif-gdk-pixbuf, heif-gdk-pixbuf")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
