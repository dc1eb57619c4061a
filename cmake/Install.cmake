# Install rules and the packages made from them (scripts/package).
#
# The packer finds the viewers where these rules put them: on Linux in
# lib/pagimor/ beside bin/ (../lib/pagimor/ from the packer's own folder),
# so one packer makes books for every system; the Windows download is one
# flat folder with the packer and the viewers side by side.
#
# The viewers of the other systems come from builds of their own, made
# before this install runs: the Windows one from a win64 build (mingw-w64),
# the Linux ones from a release build (x86-64) and an arm64-release build.
# A viewer for another processor is no program of this package's system:
# the packer only copies it into books.
set(PAGIMOR_WINDOWS_VIEWER "${PROJECT_SOURCE_DIR}/build/win64/pagimor.exe" CACHE FILEPATH
    "The Windows viewer (pagimor.exe of a win64 build) that cmake --install puts beside the others")
set(PAGIMOR_LINUX_ARM64_VIEWER "${PROJECT_SOURCE_DIR}/build/arm64-release/pagimor-arm64" CACHE FILEPATH
    "The Linux arm64 viewer (pagimor-arm64 of an arm64-release build) that cmake --install puts beside the others")
set(PAGIMOR_LINUX_X86_64_VIEWER "${PROJECT_SOURCE_DIR}/build/release/pagimor" CACHE FILEPATH
    "The Linux x86-64 viewer (pagimor of a release build) that cmake --install of an arm64 build puts beside the others")

# install(FILES) of a viewer built elsewhere, under the name the packer
# looks for, with a warning at install time when it is missing.
function(pagimor_install_other_viewer file name destination how)
  install(CODE "
    if(NOT EXISTS \"${file}\")
      message(WARNING \"No viewer at ${file}: the installed packer makes no books with ${name}. \"
                      \"Build it with '${how}', or set the variable that names it.\")
    endif()")
  install(FILES ${file} DESTINATION ${destination} RENAME ${name} OPTIONAL)
endfunction()

set(CPACK_PACKAGE_NAME pagimor)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "the Pagimor makers")
set(CPACK_PACKAGE_CONTACT "Pagimor makers <dev@pagimor.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "makes a folder of web pages into one program that shows them")
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

if(WIN32)
  # The programs to ship are linked stripped (win64-release links with -s);
  # stripping them again rewrites their resource section, and the zip's
  # viewer has to be the very bytes the .deb carries, so that the same
  # folder gives the same book from either package's packer.
  set(CPACK_STRIP_FILES OFF)
  install(TARGETS pagimor-maker pagimor-pack pagimor RUNTIME DESTINATION .)
  pagimor_install_other_viewer(${PAGIMOR_LINUX_ARM64_VIEWER} pagimor-arm64 .
                               "cmake --preset arm64-release && cmake --build --preset arm64-release")
  install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION .)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME "pagimor-${PROJECT_VERSION}-windows-x64")
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
  include(CPack)
  return()
endif()

include(GNUInstallDirs)
# Not CMAKE_INSTALL_LIBDIR, which may carry the multiarch triplet: the
# packer looks exactly one folder up from its own, then in lib/pagimor.
set(PAGIMOR_VIEWER_INSTALL_DIR lib/pagimor)

install(TARGETS pagimor-pack RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET pagimor-maker)
  # The Book Maker in the desktop's menu. Its entry names no MIME type: one
  # that claims inode/directory becomes, on many desktops, the program that
  # opens every folder. A folder still reaches it as %f.
  install(TARGETS pagimor-maker RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/pagimor-maker.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/pagimor-maker.svg
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
endif()
if(TARGET pagimor)
  install(TARGETS pagimor RUNTIME DESTINATION ${PAGIMOR_VIEWER_INSTALL_DIR})
endif()

pagimor_install_other_viewer(${PAGIMOR_WINDOWS_VIEWER} pagimor.exe ${PAGIMOR_VIEWER_INSTALL_DIR}
                             "cmake --preset win64 && cmake --build --preset win64")
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64|ARM64)$")
  set(PAGIMOR_DEB_ARCHITECTURE arm64)
  set(PAGIMOR_OTHER_LINUX_VIEWER pagimor)
  pagimor_install_other_viewer(${PAGIMOR_LINUX_X86_64_VIEWER} pagimor ${PAGIMOR_VIEWER_INSTALL_DIR}
                               "cmake --preset release && cmake --build --preset release")
else()
  set(PAGIMOR_DEB_ARCHITECTURE amd64)
  set(PAGIMOR_OTHER_LINUX_VIEWER pagimor-arm64)
  pagimor_install_other_viewer(${PAGIMOR_LINUX_ARM64_VIEWER} pagimor-arm64 ${PAGIMOR_VIEWER_INSTALL_DIR}
                               "cmake --preset arm64-release && cmake --build --preset arm64-release")
endif()
# lintian takes a program for another processor in the package for a
# mistake; this one is meant, as data for books.
file(READ ${PROJECT_SOURCE_DIR}/packaging/lintian-overrides PAGIMOR_LINTIAN_OVERRIDES)
file(WRITE ${PROJECT_BINARY_DIR}/packaging/lintian-overrides
     "${PAGIMOR_LINTIAN_OVERRIDES}"
     "pagimor: binary-from-other-architecture [usr/${PAGIMOR_VIEWER_INSTALL_DIR}/${PAGIMOR_OTHER_LINUX_VIEWER}]\n")
install(FILES ${PROJECT_BINARY_DIR}/packaging/lintian-overrides
        DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME pagimor)

# The manual page takes its version from the project and its date from
# SOURCE_DATE_EPOCH when that is set (string(TIMESTAMP) honours it); it goes
# in compressed, as man and the Debian rules expect; -n keeps the name and
# time out of the .gz, so a rebuild gives the same bytes.
string(TIMESTAMP PAGIMOR_MANUAL_DATE "%Y-%m-%d" UTC)
configure_file(${PROJECT_SOURCE_DIR}/docs/pagimor-pack.1.in ${PROJECT_BINARY_DIR}/pagimor-pack.1 @ONLY)
find_program(PAGIMOR_GZIP gzip REQUIRED)
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/pagimor-pack.1.gz
  COMMAND ${PAGIMOR_GZIP} -9n -c ${PROJECT_BINARY_DIR}/pagimor-pack.1 > ${PROJECT_BINARY_DIR}/pagimor-pack.1.gz
  DEPENDS ${PROJECT_BINARY_DIR}/pagimor-pack.1 VERBATIM)
configure_file(${PROJECT_SOURCE_DIR}/packaging/changelog.in ${PROJECT_BINARY_DIR}/packaging/changelog @ONLY)
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/packaging/changelog.gz
  COMMAND ${PAGIMOR_GZIP} -9n -c ${PROJECT_BINARY_DIR}/packaging/changelog > ${PROJECT_BINARY_DIR}/packaging/changelog.gz
  DEPENDS ${PROJECT_BINARY_DIR}/packaging/changelog VERBATIM)
configure_file(${PROJECT_SOURCE_DIR}/docs/pagimor-maker.1.in ${PROJECT_BINARY_DIR}/pagimor-maker.1 @ONLY)
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/pagimor-maker.1.gz
  COMMAND ${PAGIMOR_GZIP} -9n -c ${PROJECT_BINARY_DIR}/pagimor-maker.1 > ${PROJECT_BINARY_DIR}/pagimor-maker.1.gz
  DEPENDS ${PROJECT_BINARY_DIR}/pagimor-maker.1 VERBATIM)
add_custom_target(pagimor_docs ALL DEPENDS ${PROJECT_BINARY_DIR}/pagimor-pack.1.gz
                                           ${PROJECT_BINARY_DIR}/pagimor-maker.1.gz
                                           ${PROJECT_BINARY_DIR}/packaging/changelog.gz)

install(FILES ${PROJECT_BINARY_DIR}/pagimor-pack.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
if(TARGET pagimor-maker)
  install(FILES ${PROJECT_BINARY_DIR}/pagimor-maker.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()
install(FILES ${PROJECT_SOURCE_DIR}/tools/pagimor-pack/completion.bash
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME pagimor-pack)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/packaging/copyright
              ${PROJECT_BINARY_DIR}/packaging/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/pagimor)
# What the README links to goes beside it, where its relative links lead.
file(GLOB PAGIMOR_LINKED_DOCS ${PROJECT_SOURCE_DIR}/docs/*.md ${PROJECT_SOURCE_DIR}/docs/*.png)
install(FILES ${PAGIMOR_LINKED_DOCS} DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/pagimor/docs)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION text)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# CPack puts the summary above this as the synopsis line.
string(CONCAT CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "A Pagimor book is a folder of web pages (a quiz, say, with its pictures and\n"
    "sounds) packed behind a small viewer into one program: the reader starts it\n"
    "and it shows index.html in a window of its own. This package holds the\n"
    "packer, pagimor-pack, and the viewers it puts into books for Linux, on PCs\n"
    "(x86-64) and on arm64 computers such as the Raspberry Pi, and for Windows.")
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${PAGIMOR_DEB_ARCHITECTURE})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The web engine is loaded when the viewer starts, not linked, so the
# library scan cannot see it: either version will do.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libwebkit2gtk-4.1-0 | libwebkit2gtk-4.0-37")
# preview should play what readers' systems play: the good plugins bring
# MP3, VP8 and VP9, libav AAC and H.264. wine runs preview --for windows.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gstreamer1.0-plugins-good, gstreamer1.0-libav")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "wine")
include(CPack)
