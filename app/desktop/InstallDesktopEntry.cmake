# Run by `cmake --install`: installs the desktop entry with the program
# named by its path in the prefix. A desktop ignores an entry whose TryExec
# or Exec names a program it cannot find on PATH, and the bin folder of a
# per-user prefix (~/.local/bin) is often not on it. The path is the
# prefix's as given at install time; a package staged under DESTDIR names
# where the package puts the program, not the staging folder.
set(bindir "${VARDUN_INSTALL_BINDIR}")
if(NOT IS_ABSOLUTE "${bindir}")
  set(bindir "${CMAKE_INSTALL_PREFIX}/${bindir}")
endif()
set(applications "${VARDUN_INSTALL_DATADIR}/applications")
if(NOT IS_ABSOLUTE "${applications}")
  set(applications "${CMAKE_INSTALL_PREFIX}/${applications}")
endif()
cmake_path(SET program NORMALIZE "${bindir}/vardun")
if(program MATCHES "[\n\r\t]")
  message(FATAL_ERROR "A desktop entry cannot name the program at \"${program}\": "
                      "install into a prefix without tabs or line breaks in its path.")
endif()

# Exec= is a command line: a path holding a reserved character is quoted,
# and inside the quotes ", `, $ and \ are escaped; % would start a field
# code. TryExec= is a plain value. Either way the value's own escaping
# doubles every backslash last.
set(exec "${program}")
string(REPLACE "%" "%%" exec "${exec}")
if(exec MATCHES "[ \"'\\\\><~|&;$*?#()`]")
  string(REPLACE "\\" "\\\\" exec "${exec}")
  string(REPLACE "\"" "\\\"" exec "${exec}")
  string(REPLACE "`" "\\`" exec "${exec}")
  string(REPLACE "$" "\\$" exec "${exec}")
  set(exec "\"${exec}\"")
endif()
string(REPLACE "\\" "\\\\" exec "${exec}")
string(REPLACE "\\" "\\\\" tryExec "${program}")

file(READ "${VARDUN_DESKTOP_ENTRY}" entry)
string(REPLACE "\nExec=vardun " "\nExec=${exec} " entry "${entry}")
string(REPLACE "\nTryExec=vardun\n" "\nTryExec=${tryExec}\n" entry "${entry}")
if(NOT entry MATCHES "\nExec=[^\n]*\n" OR entry MATCHES "\n(Try)?Exec=vardun[ \n]")
  message(FATAL_ERROR "${VARDUN_DESKTOP_ENTRY} no longer has the lines \"Exec=vardun …\" and \"TryExec=vardun\" "
                      "that the install names the program in.")
endif()

get_filename_component(name "${VARDUN_DESKTOP_ENTRY}" NAME)
set(staged "${VARDUN_DESKTOP_STAGING}/${name}")
file(WRITE "${staged}" "${entry}")
file(INSTALL DESTINATION "${applications}" TYPE FILE FILES "${staged}")
