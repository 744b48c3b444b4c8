# Run last by `cmake --install`: lists every file the install wrote (the
# paths under the prefix, also when staged under DESTDIR) in
# share/vardun/installed-files, beside the script that removes them again:
#   cmake -P PREFIX/share/vardun/uninstall.cmake
# Both are written here because the list is known only once the rest is
# installed; both name the prefix relative to their own folder, so that a
# staged or moved prefix still finds its files.
foreach(variable DATADIR LIBEXECDIR)
  set(${variable} "${VARDUN_INSTALL_${variable}}")
  if(NOT IS_ABSOLUTE "${${variable}}")
    set(${variable} "${CMAKE_INSTALL_PREFIX}/${${variable}}")
  endif()
endforeach()
cmake_path(SET prefix NORMALIZE "${CMAKE_INSTALL_PREFIX}/")
cmake_path(SET folder NORMALIZE "${DATADIR}/vardun")
cmake_path(SET helperFolder NORMALIZE "${LIBEXECDIR}/${VARDUN_HELPER_INSTALL_FOLDER}")

set(listed "")
string(LENGTH "$ENV{DESTDIR}" staging)
foreach(file IN LISTS CMAKE_INSTALL_MANIFEST_FILES)
  # Named in the prefix or, by some rules, in the stage.
  string(FIND "${file}" "${prefix}" inPrefix)
  if(staging GREATER 0 AND NOT inPrefix EQUAL 0)
    string(SUBSTRING "${file}" ${staging} -1 file)
  endif()
  file(RELATIVE_PATH relative "${prefix}" "${file}")
  string(APPEND listed "${relative}\n")
endforeach()
file(RELATIVE_PATH here "${prefix}" "${folder}")
string(APPEND listed "${here}/installed-files\n${here}/uninstall.cmake\n")

file(RELATIVE_PATH VARDUN_PREFIX_FROM_HERE "${folder}" "${prefix}")
file(RELATIVE_PATH VARDUN_HELPER_FOLDER "${prefix}" "${helperFolder}")
file(RELATIVE_PATH VARDUN_DATA_FOLDER "${prefix}" "${DATADIR}")
# Parallel installs of one build (the tests') do not share these files.
string(RANDOM LENGTH 16 token)
set(staged "${VARDUN_UNINSTALL_STAGING}/${token}")
file(WRITE "${staged}/installed-files" "${listed}")
configure_file("${VARDUN_UNINSTALL_TEMPLATE}" "${staged}/uninstall.cmake" @ONLY)
file(INSTALL DESTINATION "${folder}" TYPE FILE FILES "${staged}/installed-files" "${staged}/uninstall.cmake")
file(REMOVE_RECURSE "${staged}")
