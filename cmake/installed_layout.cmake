# The Windows programs laid out as an installed system has them (the layout
# scripts/package ships, unstripped), in ${QB_INSTALLED_DIR}:
#   quorbit-zip.exe
#   bin/quorbit-arc.exe
#   resources/quorbit-shellext.dll
#   resources/Quorbit-SetDefaultZip.ps1 (the default-archiver script)
#   .qb-dev          the development marker: the programs run from here never
#                    ask the update server (the package never takes it)
#   .qb-build-kind   "release", or "test" for a build with other QB_UPD_*
#                    values, which scripts/make-package refuses to ship
# Rebuilt with every build; end-to-end tests run the programs from here so
# that they find each other as an installed program does.
# The icon is inside the programs, so resources/ ships the scripts only.
file(GLOB QB_INSTALLED_RESOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/resources/*.ps1)
set(QB_COPY_RESOURCES "")
if(QB_INSTALLED_RESOURCES)
  set(QB_COPY_RESOURCES COMMAND ${CMAKE_COMMAND} -E copy_if_different ${QB_INSTALLED_RESOURCES}
                                ${QB_INSTALLED_DIR}/resources/)
endif()
add_custom_target(qb_installed_layout ALL
  COMMAND ${CMAKE_COMMAND} -E make_directory ${QB_INSTALLED_DIR}/bin ${QB_INSTALLED_DIR}/resources
  COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:quorbit-zip> ${QB_INSTALLED_DIR}/quorbit-zip.exe
  COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:quorbit-arc> ${QB_INSTALLED_DIR}/bin/quorbit-arc.exe
  COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:quorbit-shellext>
          ${QB_INSTALLED_DIR}/resources/quorbit-shellext.dll
  ${QB_COPY_RESOURCES}
  COMMAND ${CMAKE_COMMAND} -E touch ${QB_INSTALLED_DIR}/.qb-dev
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${CMAKE_BINARY_DIR}/update-build-kind.txt
          ${QB_INSTALLED_DIR}/.qb-build-kind
  COMMENT "Laying out the installed programs in ${QB_INSTALLED_DIR}"
  VERBATIM)
add_dependencies(qb_installed_layout quorbit-zip quorbit-arc quorbit-shellext)
