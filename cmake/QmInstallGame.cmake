# Run by the install rules of the component "game" (cmake/QmGame.cmake), with
# qm_game_from (the build's resource folder), qm_game_paths (files below it)
# and qm_game_lists (the lists the generators wrote of their files) set:
# copies each of those files into the install folder and nothing else, so a
# file the build didn't make never ships. Links are followed, as the build
# links data/'s folders into its resource folder and a release holds the
# files themselves. A file the build should have made and didn't stops the
# install.
set(paths ${qm_game_paths})
foreach(list IN LISTS qm_game_lists)
  if(NOT EXISTS "${list}")
    message(FATAL_ERROR "${list} is missing: build the target qm_game first")
  endif()
  file(STRINGS "${list}" listed)
  list(APPEND paths ${listed})
endforeach()
foreach(path IN LISTS paths)
  set(from "${qm_game_from}/${path}")
  if(NOT EXISTS "${from}")
    message(FATAL_ERROR "${from} is missing: build the target qm_game first")
  endif()
  file(REAL_PATH "${from}" real)
  if(IS_DIRECTORY "${real}")
    message(FATAL_ERROR "${from} is a folder: the part that makes it names its files")
  endif()
  get_filename_component(dir "${path}" DIRECTORY)
  get_filename_component(name "${path}" NAME)
  file(INSTALL "${real}" DESTINATION "${CMAKE_INSTALL_PREFIX}/${dir}" RENAME "${name}")
endforeach()
