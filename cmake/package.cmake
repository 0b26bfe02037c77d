# The Debian package: scripts/package.sh runs cpack over a build of the
# game. The version is the project's; the runtime dependencies come from
# dpkg-shlibdeps over the stripped binary.

# Debian wants its manual pages and the changelog compressed, without a
# time stamp in the gzip header.
find_program(MUREL_GZIP gzip REQUIRED)
foreach(doc murel.6 changelog)
  add_custom_command(
    OUTPUT ${PROJECT_BINARY_DIR}/${doc}.gz
    COMMAND ${MUREL_GZIP} -9 -n -c ${PROJECT_SOURCE_DIR}/data/${doc} > ${PROJECT_BINARY_DIR}/${doc}.gz
    DEPENDS ${PROJECT_SOURCE_DIR}/data/${doc}
    VERBATIM)
endforeach()
add_custom_target(murel_docs ALL DEPENDS ${PROJECT_BINARY_DIR}/murel.6.gz
                                         ${PROJECT_BINARY_DIR}/changelog.gz)

install(FILES ${PROJECT_BINARY_DIR}/murel.6.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)
install(FILES data/copyright ${PROJECT_BINARY_DIR}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The binary stays in bin/, where every user's and root's PATH finds it
# and where `cmake --install` puts it, rather than Debian's /usr/games; the
# override tells lintian that this is deliberate.
install(FILES data/murel.lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
        RENAME murel)

set(MUREL_MAINTAINER "murel developers <murel@vantoril.github.io>"
    CACHE STRING "The maintainer named in the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME murel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${MUREL_MAINTAINER})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${MUREL_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "falling-block puzzle that floats over your desktop")
set(CPACK_PACKAGE_DESCRIPTION
    "Two-cell blocks fall into a board of 19 columns by 12 rows. Cells of one
colour that touch form a cluster, but a cluster is not removed when it
forms: it is marked and waits until a later landing forms a new cluster
elsewhere. Then the cells that fall into the gaps can set off a chain,
each step scored with a rising multiplier. A rare special cell clears a
whole colour.

The borderless window floats over a faded photograph of the desktop, with
animated particle backgrounds, translucent art, a built-in terminal and
ten persistent high scores.")
include(CPack)
