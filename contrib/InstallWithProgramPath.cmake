# Run by cmake --install: the program into its folder, and the desktop entry
# and the systemd units with the program's installed path in place of the
# bare name the sources carry.
if(IS_ABSOLUTE "${NRV_PROGRAM_DIR}")
  set(programDir "${NRV_PROGRAM_DIR}")
else()
  set(programDir "${CMAKE_INSTALL_PREFIX}/${NRV_PROGRAM_DIR}")
endif()
set(program "${programDir}/norvaneconfig")
# Both formats take a path with blanks in double quotes.
set(command "${program}")
set(folder "${programDir}")
if(program MATCHES " ")
  set(command "\"${program}\"")
  set(folder "\"${programDir}\"")
endif()

file(INSTALL "${NRV_PROGRAM_FILE}" DESTINATION "${programDir}" TYPE EXECUTABLE)
# cmake --install --strip
if(CMAKE_INSTALL_DO_STRIP AND NRV_STRIP)
  execute_process(COMMAND "${NRV_STRIP}" "$ENV{DESTDIR}${programDir}/norvaneconfig"
                  COMMAND_ERROR_IS_FATAL ANY)
endif()

# A folder of this run's own: installs into other places may run meanwhile.
string(RANDOM LENGTH 12 run)
set(staging "${NRV_STAGING_DIR}-${run}")
file(MAKE_DIRECTORY "${staging}")
file(READ "${NRV_CONTRIB_DIR}/norvaneconfig.desktop" desktop)
string(REGEX REPLACE "\nExec=norvaneconfig" "\nExec=${command}" desktop "${desktop}")
file(WRITE "${staging}/norvaneconfig.desktop" "${desktop}")
foreach(unit IN ITEMS norvaneconfig-backup@.service norvaneconfig-backup-all.service)
  file(READ "${NRV_CONTRIB_DIR}/systemd/${unit}" service)
  string(REPLACE "ExecStart=/usr/bin/norvaneconfig" "ExecStart=${command}" service "${service}")
  # The run sees the program's folder, wherever that is.
  string(REPLACE "\nBindReadOnlyPaths=/usr/bin " "\nBindReadOnlyPaths=${folder} " service "${service}")
  file(WRITE "${staging}/${unit}" "${service}")
endforeach()

if(IS_ABSOLUTE "${NRV_SYSTEMD_UNIT_DIR}")
  set(unitDir "${NRV_SYSTEMD_UNIT_DIR}")
else()
  set(unitDir "${CMAKE_INSTALL_PREFIX}/${NRV_SYSTEMD_UNIT_DIR}")
endif()
file(INSTALL "${staging}/norvaneconfig.desktop"
     DESTINATION "${CMAKE_INSTALL_PREFIX}/${NRV_DATADIR}/applications")
file(INSTALL "${staging}/norvaneconfig-backup@.service"
     "${NRV_CONTRIB_DIR}/systemd/norvaneconfig-backup@.timer"
     "${staging}/norvaneconfig-backup-all.service"
     "${NRV_CONTRIB_DIR}/systemd/norvaneconfig-backup-all.timer"
     "${NRV_CONTRIB_DIR}/systemd/norvaneconfig-backup-failed@.service"
     DESTINATION "${unitDir}")
file(REMOVE_RECURSE "${staging}")
