# Installing on Linux (cmake --install) and the Debian package (cpack -G DEB): the program, its
# desktop entry, icons, manual page and Qt's Chinese translations. Windows is packaged by its
# own script.

include(GNUInstallDirs)

set(quill_pkg ${CMAKE_CURRENT_LIST_DIR}/../packaging/linux)

install(TARGETS quillborne RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${quill_pkg}/quillborne.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
foreach(size 16 22 24 32 48 64 128 256 512)
    install(FILES ${quill_pkg}/icons/hicolor/${size}x${size}/apps/quillborne.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
install(FILES ${quill_pkg}/icons/hicolor/scalable/apps/quillborne.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

# Qt's own Chinese texts (standard buttons, file dialogs), a copy beside the program so that it
# does not depend on where or whether the system keeps them.
get_target_property(quill_qmake Qt6::qmake IMPORTED_LOCATION)
execute_process(COMMAND ${quill_qmake} -query QT_INSTALL_TRANSLATIONS
                OUTPUT_VARIABLE quill_qt_translations OUTPUT_STRIP_TRAILING_WHITESPACE
                ERROR_QUIET)
find_file(QUILL_QTBASE_ZH_CN qtbase_zh_CN.qm
          HINTS ${quill_qt_translations} /usr/share/qt6/translations NO_DEFAULT_PATH)
if(QUILL_QTBASE_ZH_CN)
    install(FILES ${QUILL_QTBASE_ZH_CN}
            DESTINATION ${CMAKE_INSTALL_DATADIR}/quillborne/translations)
else()
    message(WARNING "qtbase_zh_CN.qm not found (Debian: qt6-translations-l10n); the installed "
                    "program shows Qt's own buttons in English")
endif()

# Debian wants these compressed, without a time stamp inside.
find_program(QUILL_GZIP gzip)
set(quill_docs ${CMAKE_CURRENT_BINARY_DIR}/packaging)
add_custom_command(
    OUTPUT ${quill_docs}/changelog.gz ${quill_docs}/quillborne.6.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${quill_docs}
    COMMAND ${QUILL_GZIP} -n -9 -c ${quill_pkg}/changelog > ${quill_docs}/changelog.gz
    COMMAND ${QUILL_GZIP} -n -9 -c ${quill_pkg}/quillborne.6 > ${quill_docs}/quillborne.6.gz
    DEPENDS ${quill_pkg}/changelog ${quill_pkg}/quillborne.6
    VERBATIM)
add_custom_target(quill_package_docs ALL DEPENDS ${quill_docs}/changelog.gz
                                                 ${quill_docs}/quillborne.6.gz)
install(FILES ${quill_docs}/quillborne.6.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)
install(FILES ${quill_pkg}/copyright ${quill_docs}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/quillborne)

set(CPACK_PACKAGE_NAME quillborne)
set(CPACK_PACKAGE_VENDOR Vexlowmere)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Vexlowmere <quillborne@vexlowmere.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "7 Days to Die version, save and launch manager")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
       "A desktop tool with a Chinese interface for players of 7 Days to Die who\n"
       "keep several game versions: it keeps complete game folders side by side,\n"
       "replaces files identical to the base version's by hard links, lists,\n"
       "copies and installs saves, and starts a version (the native Linux build\n"
       "directly, the Windows build through Wine or Proton) while following the\n"
       "game's log.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# A tool for a game, not a game: no /usr/games.
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "")
# The libraries it links (Qt 6 Core, Gui, Widgets, the C++ runtime) come from dpkg-shlibdeps;
# Debian's libqt6gui6 carries the X11 and offscreen platform plugins. OpenSSL's libcrypto is
# opened at the first hash (src/fs/posix/LibCrypto.h), so dpkg-shlibdeps does not see it: the
# package that holds the library the build found is named here, from the OpenSSL major version
# on (its EVP calls are all there since). The Chinese interface needs a CJK font, which nothing
# else pulls in.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# dpkg may know the file by the path before /usr was merged.
string(REGEX REPLACE "^/usr/" "/" quill_crypto_unmerged "${QUILL_LIBCRYPTO_FILE}")
set(quill_crypto_owner "")
foreach(file "${QUILL_LIBCRYPTO_FILE}" "${quill_crypto_unmerged}")
    if(NOT quill_crypto_owner)
        execute_process(COMMAND dpkg-query -S "${file}" OUTPUT_VARIABLE quill_crypto_owner
                        ERROR_QUIET)
    endif()
endforeach()
set(QUILL_CRYPTO_DEPENDS "")
if(quill_crypto_owner MATCHES "^([^:, ]+)(:[^:, ]+)?: ")
    set(QUILL_CRYPTO_DEPENDS "${CMAKE_MATCH_1} (>= ${OPENSSL_VERSION_MAJOR}.0.0), ")
else()
    message(WARNING "no Debian package holds ${QUILL_LIBCRYPTO_FILE} (dpkg-query -S): a package "
                    "made here would not depend on the libcrypto it opens")
endif()
set(CPACK_DEBIAN_PACKAGE_DEPENDS "${QUILL_CRYPTO_DEPENDS}fonts-wqy-microhei | fonts-noto-cjk")
# Wine starts the Windows build of the game; qt6-wayland gives a native Wayland window.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "wine, qt6-wayland")
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_GENERATOR DEB)
include(CPack)
