# Run by the install rules of the component "game" (cmake/QmGame.cmake), with
# qm_game_from (the build's resource folder) and qm_game_paths (below it) set:
# copies each path into the install folder. Links are followed, as the build
# links data/'s folders into its resource folder and a release holds the files
# themselves. A path the build didn't make stops the install.
foreach(path IN LISTS qm_game_paths)
  set(from "${qm_game_from}/${path}")
  if(NOT EXISTS "${from}")
    message(FATAL_ERROR "${from} is missing: build the target qm_game first")
  endif()
  file(REAL_PATH "${from}" real)
  if(IS_DIRECTORY "${real}")
    file(INSTALL "${real}/" DESTINATION "${CMAKE_INSTALL_PREFIX}/${path}")
  else()
    get_filename_component(dir "${path}" DIRECTORY)
    file(INSTALL "${real}" DESTINATION "${CMAKE_INSTALL_PREFIX}/${dir}")
  endif()
endforeach()
