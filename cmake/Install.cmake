# What `cmake --install` puts beside the brume62 binary (installed by app/) and the drum kit
# (installed by tools/): the demo racks, the desktop entry, the rack file type, the icon and
# the manual page. Data lands in share/brume62, where the binary looks for it relative to its
# own folder, so any prefix works without BRUME62_DATA_DIR.
include(GNUInstallDirs)

# The build tree's data folder gets them too, so a brume62 run from the build finds the demo
# racks where an installed one does.
foreach(rack IN LISTS BRUME62_DEMO_RACKS)
  get_filename_component(name ${rack} NAME)
  configure_file(${rack} ${BRUME62_BUILD_DATA_DIR}/Racks/${name} COPYONLY)
endforeach()

install(FILES ${BRUME62_DEMO_RACKS} DESTINATION ${CMAKE_INSTALL_DATADIR}/brume62/Racks)
install(FILES ${CMAKE_SOURCE_DIR}/data/brume62.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_SOURCE_DIR}/data/brume62-rack.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages)
install(FILES ${CMAKE_SOURCE_DIR}/data/icons/brume62.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${CMAKE_SOURCE_DIR}/data/icons/brume62.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/mimetypes
        RENAME application-x-brume62-rack.svg)
install(FILES ${CMAKE_SOURCE_DIR}/data/brume62.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
