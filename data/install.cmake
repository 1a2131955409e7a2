# SPDX-License-Identifier: MIT
# Installing textfx: the program and its display module, its desktop entry,
# icon, AppStream metainfo and manual page, and the quick Debian package made
# from them (CPack; debian/ builds the full one).
include(GNUInstallDirs)

set(TEXTFX_RELEASE_DATE 2026-12-22)

# The GTK backend's module goes to a library folder of the program's own; the
# program finds it there relative to its own file, wherever it is installed.
# One folder for every kind of install: the multiarch one where the compiler
# has a triplet (lib/x86_64-linux-gnu/textfx, as the Debian package's
# LIBDIR gives), whatever the prefix, so that the quick package puts it where
# the full one does.
if(CMAKE_LIBRARY_ARCHITECTURE)
  set(TEXTFX_MODULE_INSTALL_DIR lib/${CMAKE_LIBRARY_ARCHITECTURE}/textfx)
else()
  set(TEXTFX_MODULE_INSTALL_DIR ${CMAKE_INSTALL_LIBDIR}/textfx)
endif()

# The manual page names its files where this build installs them (the
# prefix it was configured with), in roff, whose hyphens are \-.
foreach(file module desktop)
  if(file STREQUAL module)
    set(path ${CMAKE_INSTALL_PREFIX}/${TEXTFX_MODULE_INSTALL_DIR}/textfx-gtk.so)
  else()
    set(path ${CMAKE_INSTALL_FULL_DATADIR}/applications/${TEXTFX_APP_ID}.desktop)
  endif()
  string(REPLACE "-" "\\-" path "${path}")
  string(TOUPPER ${file} upper)
  set(TEXTFX_MAN_${upper} "${path}")
endforeach()

set(data ${CMAKE_SOURCE_DIR}/data)
set(staged ${CMAKE_BINARY_DIR}/data)
configure_file(${data}/textfx.desktop.in ${staged}/${TEXTFX_APP_ID}.desktop @ONLY)
configure_file(${data}/textfx.metainfo.xml.in ${staged}/${TEXTFX_APP_ID}.metainfo.xml @ONLY)
configure_file(${data}/textfx.1.in ${staged}/textfx.1 @ONLY)

# The icon's PNG sizes, drawn from the SVG, and the compressed manual page.
find_program(RSVG_CONVERT rsvg-convert REQUIRED)
find_program(GZIP gzip REQUIRED)
set(TEXTFX_ICON_SIZES 16 32 48 64 128 256)
set(icon_pngs)
foreach(size ${TEXTFX_ICON_SIZES})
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
# The changelog and the copyright file are the Debian package's own
# (debian/), installed from there by every kind of install; the upstream
# tarball (make dist) leaves debian/ to the Debian source package, and an
# install from it has neither, nor the quick package.
set(debian ${CMAKE_SOURCE_DIR}/debian)
if(EXISTS ${debian}/control)
  set(TEXTFX_DEBIAN ON)
  add_custom_command(OUTPUT ${staged}/changelog.gz
    COMMAND ${GZIP} -9nc ${debian}/changelog > ${staged}/changelog.gz
    DEPENDS ${debian}/changelog)
  add_custom_target(textfx_data ALL DEPENDS ${icon_pngs} ${staged}/textfx.1.gz ${staged}/changelog.gz)
else()
  set(TEXTFX_DEBIAN OFF)
  message(STATUS "No debian/: no changelog or copyright file installed, and no quick package")
  add_custom_target(textfx_data ALL DEPENDS ${icon_pngs} ${staged}/textfx.1.gz)
endif()

file(RELATIVE_PATH module_from_program ${CMAKE_INSTALL_FULL_BINDIR}
     ${CMAKE_INSTALL_PREFIX}/${TEXTFX_MODULE_INSTALL_DIR})
set_property(SOURCE ${CMAKE_SOURCE_DIR}/src/kit/display/gtk/loader.cpp APPEND PROPERTY
             COMPILE_DEFINITIONS TEXTFX_MODULE_DIR="${module_from_program}")

# The folders an install makes are rwxr-xr-x whatever the umask (a desktop's
# 002 would make them group-writable, in the quick package too).
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
install(TARGETS textfx RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS textfx_gtk_module LIBRARY DESTINATION ${TEXTFX_MODULE_INSTALL_DIR})
install(FILES ${staged}/${TEXTFX_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${staged}/${TEXTFX_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${data}/textfx.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
        RENAME ${TEXTFX_APP_ID}.svg)
foreach(size ${TEXTFX_ICON_SIZES})
  install(FILES ${staged}/icons/${size}/${TEXTFX_APP_ID}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
install(FILES ${staged}/textfx.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
if(NOT TEXTFX_DEBIAN)
  return()
endif()
install(FILES ${debian}/copyright ${staged}/changelog.gz DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/textfx)

# make deb: the quick Debian package. The libraries it needs come from the
# binary (dpkg-shlibdeps); what nothing links against (the fonts the font
# rules map to, the picture loaders) is listed once, in debian/control's
# Depends and Recommends, and read from there.
file(READ ${CMAKE_SOURCE_DIR}/debian/control debian_control)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/debian/control)
string(REGEX REPLACE ".*\nPackage: textfx\n" "\n" debian_binary "${debian_control}")
foreach(field Depends Recommends)
  if(NOT debian_binary MATCHES "\n${field}:([^\n]*(\n[ \t][^\n]*)*)")
    message(FATAL_ERROR "debian/control: the textfx package has no ${field}")
  endif()
  # Substitution variables (${shlibs:Depends}) are debhelper's; CPack
  # computes the libraries itself.
  string(REGEX REPLACE "\\$\\{[^}]*\\}" "" list "${CMAKE_MATCH_1}")
  string(REGEX REPLACE "[ \t\n]+" " " list "${list}")
  string(REGEX REPLACE "^[ ,]+|[ ,]+$" "" list "${list}")
  string(REGEX REPLACE "( ?,)+ ?" ", " list "${list}")
  string(TOUPPER ${field} upper)
  set(CPACK_DEBIAN_PACKAGE_${upper} "${list}")
endforeach()

# libtiff is opened by its SONAME at run time (picture/tiff/tiff_library.h),
# so no ELF dependency names it and dpkg-shlibdeps cannot see it. The
# package that holds the library file of that SONAME, and the dependency its
# shlibs file gives for it, make the packages' dependency on it: the full
# package's dlopen:Depends (written here for debian/rules) and a line of the
# quick one's Depends. A SONAME that changes changes the dependency with it.
set(TEXTFX_DLOPEN_DEPENDS "")
find_program(DPKG_QUERY dpkg-query)
get_filename_component(tiff_folder ${TEXTFX_TIFF_LIBRARY} DIRECTORY)
file(REAL_PATH ${tiff_folder}/${TEXTFX_TIFF_SONAME} tiff_file)
if(DPKG_QUERY)
  foreach(file ${tiff_folder}/${TEXTFX_TIFF_SONAME} ${tiff_file})
    execute_process(COMMAND ${DPKG_QUERY} --search ${file} OUTPUT_VARIABLE owner ERROR_QUIET
                    RESULT_VARIABLE failed)
    if(NOT failed AND owner MATCHES "^([^ ,]+): ")
      set(tiff_package ${CMAKE_MATCH_1})
      break()
    endif()
  endforeach()
endif()
if(tiff_package AND TEXTFX_TIFF_SONAME MATCHES "^(.+)\\.so\\.(.+)$")
  set(shlibs_key "${CMAKE_MATCH_1} ${CMAKE_MATCH_2} ")
  execute_process(COMMAND ${DPKG_QUERY} --control-show ${tiff_package} shlibs OUTPUT_VARIABLE shlibs ERROR_QUIET)
  string(REPLACE "\n" ";" shlibs "${shlibs}")
  foreach(line ${shlibs})
    string(FIND "${line}" "${shlibs_key}" at)
    if(at EQUAL 0)
      string(LENGTH "${shlibs_key}" skip)
      string(SUBSTRING "${line}" ${skip} -1 TEXTFX_DLOPEN_DEPENDS)
      string(STRIP "${TEXTFX_DLOPEN_DEPENDS}" TEXTFX_DLOPEN_DEPENDS)
      break()
    endif()
  endforeach()
endif()
if(TEXTFX_DLOPEN_DEPENDS)
  message(STATUS "The packages' dependency for ${TEXTFX_TIFF_SONAME}: ${TEXTFX_DLOPEN_DEPENDS}")
  string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", ${TEXTFX_DLOPEN_DEPENDS}")
else()
  message(WARNING "No package's dependency found for ${TEXTFX_TIFF_SONAME} (${tiff_file}): "
          "the packages will not name the library the program opens")
endif()
file(WRITE ${CMAKE_BINARY_DIR}/textfx.substvars "dlopen:Depends=${TEXTFX_DLOPEN_DEPENDS}\n")

# The maintainer is debian/control's too.
if(NOT debian_control MATCHES "\nMaintainer: ([^\n]+)")
  message(FATAL_ERROR "debian/control has no Maintainer")
endif()
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME textfx)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${CMAKE_MATCH_1}")
# The description too: its first line is the summary, the rest the text, a
# line of " ." a blank line.
if(NOT debian_binary MATCHES "\nDescription: ([^\n]*)((\n[ \t][^\n]*)*)")
  message(FATAL_ERROR "debian/control: the textfx package has no Description")
endif()
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${CMAKE_MATCH_1}")
string(REGEX REPLACE "\n \\.(\n|$)" "\n\n" description "${CMAKE_MATCH_2}")
string(REGEX REPLACE "\n " "\n" description "${description}")
string(STRIP "${description}" CPACK_PACKAGE_DESCRIPTION)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
