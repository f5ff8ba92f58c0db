# What `cmake --install` and the package put where: the program in bin/, its
# data in share/amour/ (where it looks, from its own path, after its own
# folder), the manual page, the desktop entry and the icons.
set(AMOUR_DATA_DIR ${CMAKE_INSTALL_DATADIR}/amour)
install(DIRECTORY ${CMAKE_BINARY_DIR}/audios DESTINATION ${AMOUR_DATA_DIR})
configure_file(${CMAKE_SOURCE_DIR}/packaging/amour.6.in ${CMAKE_BINARY_DIR}/amour.6 @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/amour.6 DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/amour.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(DIRECTORY ${AMOUR_ICON_DIR}/hicolor DESTINATION ${CMAKE_INSTALL_DATADIR}/icons)

# The program finds its data as ../share/amour/ from its own folder.
file(RELATIVE_PATH amour_data_from_bin ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_DATADIR}/amour)
if(NOT amour_data_from_bin STREQUAL "../share/amour")
  message(WARNING "The installed program looks for its data in ../share/amour/ beside ${CMAKE_INSTALL_BINDIR}/, "
                  "not in ${AMOUR_DATA_DIR}/: it will play silent unless run from a folder holding audios/.")
endif()
