# Run by `cmake --install` after the desktop files are in place: refreshes
# the MIME database and the desktop entries' cache of the prefix, so that a
# per-user install (~/.local) is known to the desktop at once. Skipped when
# the files are staged for a package (DESTDIR): its installer does this.
if(NOT "$ENV{DESTDIR}" STREQUAL "")
  return()
endif()
set(data "${CMAKE_INSTALL_PREFIX}/${VARDUN_INSTALL_DATADIR}")
find_program(VARDUN_UPDATE_MIME_DATABASE update-mime-database)
if(VARDUN_UPDATE_MIME_DATABASE)
  execute_process(COMMAND "${VARDUN_UPDATE_MIME_DATABASE}" "${data}/mime")
endif()
find_program(VARDUN_UPDATE_DESKTOP_DATABASE update-desktop-database)
if(VARDUN_UPDATE_DESKTOP_DATABASE)
  execute_process(COMMAND "${VARDUN_UPDATE_DESKTOP_DATABASE}" "${data}/applications")
endif()
