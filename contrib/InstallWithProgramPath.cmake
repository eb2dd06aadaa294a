# Run by cmake --install: the desktop entry and the systemd units with the
# program's installed path in place of the bare name the sources carry.
if(IS_ABSOLUTE "${NRV_PROGRAM_DIR}")
  set(program "${NRV_PROGRAM_DIR}/norvaneconfig")
else()
  set(program "${CMAKE_INSTALL_PREFIX}/${NRV_PROGRAM_DIR}/norvaneconfig")
endif()
# Both formats take a path with blanks in double quotes.
set(command "${program}")
if(program MATCHES " ")
  set(command "\"${program}\"")
endif()

file(MAKE_DIRECTORY "${NRV_STAGING_DIR}")
file(READ "${NRV_CONTRIB_DIR}/norvaneconfig.desktop" desktop)
string(REGEX REPLACE "\nExec=norvaneconfig" "\nExec=${command}" desktop "${desktop}")
file(WRITE "${NRV_STAGING_DIR}/norvaneconfig.desktop" "${desktop}")
foreach(unit IN ITEMS norvaneconfig-backup@.service norvaneconfig-backup-all.service)
  file(READ "${NRV_CONTRIB_DIR}/systemd/${unit}" service)
  string(REPLACE "ExecStart=/usr/bin/norvaneconfig" "ExecStart=${command}" service "${service}")
  file(WRITE "${NRV_STAGING_DIR}/${unit}" "${service}")
endforeach()

if(IS_ABSOLUTE "${NRV_SYSTEMD_UNIT_DIR}")
  set(unitDir "${NRV_SYSTEMD_UNIT_DIR}")
else()
  set(unitDir "${CMAKE_INSTALL_PREFIX}/${NRV_SYSTEMD_UNIT_DIR}")
endif()
file(INSTALL "${NRV_STAGING_DIR}/norvaneconfig.desktop"
     DESTINATION "${CMAKE_INSTALL_PREFIX}/${NRV_DATADIR}/applications")
file(INSTALL "${NRV_STAGING_DIR}/norvaneconfig-backup@.service"
     "${NRV_CONTRIB_DIR}/systemd/norvaneconfig-backup@.timer"
     "${NRV_STAGING_DIR}/norvaneconfig-backup-all.service"
     "${NRV_CONTRIB_DIR}/systemd/norvaneconfig-backup-all.timer"
     "${NRV_CONTRIB_DIR}/systemd/norvaneconfig-backup-failed@.service"
     DESTINATION "${unitDir}")
