# The game as it ships: the programs and everything they read at run time from
# the resource folder (the executables' folder), and nothing else: no tests,
# benchmarks, fuzzers or build tools. Each part is named once, beside the
# target that makes it, with what that target writes below the resource folder
# (files or folders; a program names nothing, it is its own file):
#
#   qm_game_part(qm_sounds ui/sounds ui/menu/music.mp3)
#
# From that one list qm_game_targets() makes
#   qm_game       every part: what tools/run builds;
#   qm_game_data  the parts that are not programs: what the tests read;
#   the install rules of the component "game": exactly those programs and
#     paths, the folder a release is made from
#     (cmake --install build --component game --prefix DIR).
# A file the game reads that no part names is missing from all three, and the
# check of the game as tools/run builds it (tools/test) fails.

# The game is one folder, its programs beside their data, never spread over a
# system's bin/ and share/: with no prefix given it is copied into the build
# folder's game/.
if(CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT)
  set(CMAKE_INSTALL_PREFIX ${CMAKE_BINARY_DIR}/game CACHE PATH "Where cmake --install puts the game" FORCE)
endif()

function(qm_game_part target)
  set_property(GLOBAL APPEND PROPERTY QM_GAME_PARTS ${target})
  get_target_property(type ${target} TYPE)
  if(NOT type STREQUAL "EXECUTABLE")
    set_property(GLOBAL APPEND PROPERTY QM_GAME_DATA_PARTS ${target})
  endif()
  set_property(GLOBAL APPEND PROPERTY QM_GAME_PATHS ${ARGN})
endfunction()

function(qm_game_targets)
  get_property(parts GLOBAL PROPERTY QM_GAME_PARTS)
  get_property(data_parts GLOBAL PROPERTY QM_GAME_DATA_PARTS)
  get_property(paths GLOBAL PROPERTY QM_GAME_PATHS)
  add_custom_target(qm_game_data)
  add_dependencies(qm_game_data ${data_parts})
  add_custom_target(qm_game)
  add_dependencies(qm_game ${parts})

  foreach(part IN LISTS parts)
    if(NOT part IN_LIST data_parts)
      install(TARGETS ${part} RUNTIME DESTINATION . COMPONENT game)
    endif()
  endforeach()
  install(CODE "set(qm_game_from \"${CMAKE_RUNTIME_OUTPUT_DIRECTORY}\")\nset(qm_game_paths \"${paths}\")"
          COMPONENT game)
  install(SCRIPT ${PROJECT_SOURCE_DIR}/cmake/QmInstallGame.cmake COMPONENT game)
endfunction()
