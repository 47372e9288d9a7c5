# The game as it ships: the programs and everything they read at run time from
# the resource folder (the executables' folder), and nothing else: no tests,
# benchmarks, fuzzers or build tools. Each part is named once, beside the
# target that makes it, with the files that target writes below the resource
# folder: named one by one, or, for a generator whose files only its run
# knows, in the list that run writes (qm_generated_part below). A program
# names nothing, it is its own file:
#
#   qm_game_part(qm_ui_font ui/fonts/NotoSansMono-Regular.ttf)
#   qm_generated_part(qm_sounds qm_sound_gen sounds ARGS ${QM_LAME_ENCODER} COMMENT "Generating the sounds")
#
# From that one list qm_game_targets() makes
#   qm_game       every part: what tools/run builds;
#   qm_game_data  the parts that are not programs: what the tests read;
#   the install rules of the component "game": exactly those programs and
#     files, the folder a release is made from
#     (cmake --install build --component game --prefix DIR); a file left in
#     the resource folder by an earlier build, or put there by hand, is not
#     among them.
# A file the game reads that no part names is missing from all three, and the
# check of the game as tools/run builds it (tools/test) fails.

# The game is one folder, its programs beside their data, never spread over a
# system's bin/ and share/: with no prefix given it is copied into the build
# folder's game/.
if(CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT)
  set(CMAKE_INSTALL_PREFIX ${CMAKE_BINARY_DIR}/game CACHE PATH "Where cmake --install puts the game" FORCE)
endif()

function(qm_game_part target)
  cmake_parse_arguments(PARSE_ARGV 1 part "" "" "LISTED")
  set_property(GLOBAL APPEND PROPERTY QM_GAME_PARTS ${target})
  get_target_property(type ${target} TYPE)
  if(NOT type STREQUAL "EXECUTABLE")
    set_property(GLOBAL APPEND PROPERTY QM_GAME_DATA_PARTS ${target})
  endif()
  set_property(GLOBAL APPEND PROPERTY QM_GAME_PATHS ${part_UNPARSED_ARGUMENTS})
  set_property(GLOBAL APPEND PROPERTY QM_GAME_LISTS ${part_LISTED})
endfunction()

# qm_generated_part(TARGET TOOL STEM ARGS arg... COMMENT text): the game part
# TARGET whose files the generator TOOL writes at build time, run as
# "TOOL folder arg..." by cmake/QmGenerate.cmake, which lists what it wrote
# in STEM.files of this binary folder: that list is what the install copies.
# With QM_GENERATORS_FROM the TOOL of that folder runs; TARGET still builds
# this folder's own, which the tests run.
function(qm_generated_part target tool stem)
  cmake_parse_arguments(PARSE_ARGV 3 gen "" "COMMENT" "ARGS")
  if(QM_GENERATORS_FROM)
    set(program ${QM_GENERATORS_FROM}/bin/${tool})
    set(program_file ${program})
  else()
    set(program ${tool})
    set(program_file $<TARGET_FILE:${tool}>)
  endif()
  set(stamp ${CMAKE_CURRENT_BINARY_DIR}/${stem}.stamp)
  set(listed ${CMAKE_CURRENT_BINARY_DIR}/${stem}.files)
  set(command ${program_file} ${gen_ARGS})
  list(JOIN command "|" command)
  add_custom_command(
    OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -DQM_STAGE=${CMAKE_CURRENT_BINARY_DIR}/${stem}.out
            -DQM_DEST=${CMAKE_RUNTIME_OUTPUT_DIRECTORY} -DQM_LIST=${listed} "-DQM_COMMAND=${command}"
            -P ${PROJECT_SOURCE_DIR}/cmake/QmGenerate.cmake
    COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
    BYPRODUCTS ${listed}
    DEPENDS ${program} ${PROJECT_SOURCE_DIR}/cmake/QmGenerate.cmake
    COMMENT "${gen_COMMENT}"
    VERBATIM)
  add_custom_target(${target} ALL DEPENDS ${stamp})
  add_dependencies(${target} ${tool})
  qm_game_part(${target} LISTED ${listed})
endfunction()

function(qm_game_targets)
  get_property(parts GLOBAL PROPERTY QM_GAME_PARTS)
  get_property(data_parts GLOBAL PROPERTY QM_GAME_DATA_PARTS)
  get_property(paths GLOBAL PROPERTY QM_GAME_PATHS)
  get_property(lists GLOBAL PROPERTY QM_GAME_LISTS)
  add_custom_target(qm_game_data)
  add_dependencies(qm_game_data ${data_parts})
  add_custom_target(qm_game)
  add_dependencies(qm_game ${parts})

  foreach(part IN LISTS parts)
    if(NOT part IN_LIST data_parts)
      install(TARGETS ${part} RUNTIME DESTINATION . COMPONENT game)
    endif()
  endforeach()
  # qm_game_from may be given on the command line of a check that installs
  # from a copy of the resource folder.
  install(CODE "if(NOT DEFINED qm_game_from)\n  set(qm_game_from \"${CMAKE_RUNTIME_OUTPUT_DIRECTORY}\")\nendif()
set(qm_game_paths \"${paths}\")\nset(qm_game_lists \"${lists}\")"
          COMPONENT game)
  install(SCRIPT ${PROJECT_SOURCE_DIR}/cmake/QmInstallGame.cmake COMPONENT game)
endfunction()
