# The ready program folder, build/<preset>/Thermolink/: what an installation holds.
#   Thermolink.exe, Veneer.dll, hidapi.dll and the C++ runtime DLLs
#   skins\theme1\            the skin images and the tray icon
#   SensorKit\, SensorKitWin7\   the sensor server for Windows 10 and later, and before
#   licenses\                the licence texts of what is shipped from others

set(PROGRAM_FOLDER ${CMAKE_BINARY_DIR}/Thermolink)
get_target_property(program_skin_files skins SKIN_FILES)
set(program_licenses
  ${HIDAPI_SOURCE}/LICENSE.txt hidapi-LICENSE.txt
  ${HIDAPI_SOURCE}/LICENSE-bsd.txt hidapi-LICENSE-bsd.txt
  ${THIRD_PARTY_SOURCES}/zlib/LICENSE zlib-LICENSE.txt
  ${MINIZIP_SOURCE}/MiniZip64_info.txt minizip-MiniZip64_info.txt
  /usr/share/doc/gcc-mingw-w64-base/copyright gcc-runtime-copyright.txt
  /usr/share/doc/mingw-w64-common/copyright mingw-w64-runtime-copyright.txt
  /usr/share/doc/fonts-open-sans/copyright open-sans-copyright.txt)
set(license_commands)
while(program_licenses)
  list(POP_FRONT program_licenses source name)
  list(APPEND license_commands
    COMMAND ${CMAKE_COMMAND} -E copy ${source} ${PROGRAM_FOLDER}/licenses/${name})
endwhile()

# Made afresh each time, so that it holds exactly what is listed here.
add_custom_target(program_folder ALL
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${PROGRAM_FOLDER}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PROGRAM_FOLDER}/skins/theme1
    ${PROGRAM_FOLDER}/SensorKit ${PROGRAM_FOLDER}/SensorKitWin7 ${PROGRAM_FOLDER}/licenses
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:Thermolink> $<TARGET_FILE:veneer>
    $<TARGET_FILE:hidapi_shared> ${RUNTIME_DLLS} ${PROGRAM_FOLDER}
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:SensorHost> ${PROGRAM_FOLDER}/SensorKit
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:SensorHost> ${PROGRAM_FOLDER}/SensorKitWin7
  COMMAND ${CMAKE_COMMAND} -E copy ${program_skin_files} ${PROGRAM_FOLDER}/skins/theme1
  ${license_commands}
  COMMENT "Assembling the program folder ${PROGRAM_FOLDER}"
  VERBATIM)
add_dependencies(program_folder Thermolink veneer hidapi_shared SensorHost skins)
