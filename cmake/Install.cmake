# What `cmake --install` and the package put where: the program in games/
# (as Debian places games; AMOUR_INSTALL_BINDIR moves it), its data in
# share/amour/ (where it looks, from its own path, after its own folder), the
# manual page, the desktop entry, the AppStream metadata, the icons, and in
# share/doc/amour/ the licence and the changelog in Debian's forms (with
# lintian's note on the one warning that does not apply to this package).
set(AMOUR_INSTALL_BINDIR games CACHE STRING "Where the program is installed, relative to the prefix (games or bin)")
if(TARGET amour)
  install(TARGETS amour RUNTIME DESTINATION ${AMOUR_INSTALL_BINDIR})
  # A stripped install (the package's, `cmake --install --strip`) also drops
  # the sections Debian's own stripping drops: the compilers' names.
  install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
      execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
                              \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${AMOUR_INSTALL_BINDIR}/amour\"
                      COMMAND_ERROR_IS_FATAL ANY)
    endif()")
endif()

set(AMOUR_DATA_DIR ${CMAKE_INSTALL_DATADIR}/amour)
install(DIRECTORY ${CMAKE_BINARY_DIR}/audios DESTINATION ${AMOUR_DATA_DIR})
install(FILES ${CMAKE_SOURCE_DIR}/packaging/amour.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(DIRECTORY ${AMOUR_ICON_DIR}/hicolor DESTINATION ${CMAKE_INSTALL_DATADIR}/icons)
configure_file(${CMAKE_SOURCE_DIR}/packaging/amour.metainfo.xml.in
               ${CMAKE_BINARY_DIR}/${AMOUR_APPSTREAM_ID}.metainfo.xml @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/${AMOUR_APPSTREAM_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${CMAKE_SOURCE_DIR}/packaging/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
        RENAME amour)

# The manual page and the changelog, gzipped without a name or a date in
# the header so that two builds make the same bytes.
find_program(AMOUR_GZIP gzip REQUIRED)
function(amour_gzipped source output)
  configure_file(${source} ${CMAKE_BINARY_DIR}/packaging/${output} @ONLY)
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/packaging/${output}.gz
                     COMMAND ${AMOUR_GZIP} -9nkf ${CMAKE_BINARY_DIR}/packaging/${output}
                     DEPENDS ${CMAKE_BINARY_DIR}/packaging/${output} VERBATIM)
  add_custom_target(gzip_${output} ALL DEPENDS ${CMAKE_BINARY_DIR}/packaging/${output}.gz)
endfunction()
amour_gzipped(${CMAKE_SOURCE_DIR}/packaging/amour.6.in amour.6)
amour_gzipped(${CMAKE_SOURCE_DIR}/packaging/changelog.Debian.in changelog.Debian)
install(FILES ${CMAKE_BINARY_DIR}/packaging/amour.6.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)
install(FILES ${CMAKE_BINARY_DIR}/packaging/changelog.Debian.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The program finds its data as ../share/amour/ from its own folder.
file(RELATIVE_PATH amour_data_from_bin ${CMAKE_INSTALL_PREFIX}/${AMOUR_INSTALL_BINDIR}
     ${CMAKE_INSTALL_FULL_DATADIR}/amour)
if(NOT amour_data_from_bin STREQUAL "../share/amour")
  message(WARNING "The installed program looks for its data in ../share/amour/ beside ${AMOUR_INSTALL_BINDIR}/, "
                  "not in ${AMOUR_DATA_DIR}/: it will play silent unless run from a folder holding audios/.")
endif()
