# Run as a script (cmake -DQM_STAGE=... -DQM_DEST=... -DQM_LIST=...
# "-DQM_COMMAND=program|arg|..." -P): runs a generator whose first argument is
# the folder it writes into, with an empty folder QM_STAGE there; notes every
# file it wrote in QM_LIST, one path below the folder a line; then moves the
# files into the resource folder QM_DEST. The install copies the files the
# lists name, so a file that an earlier build left in the resource folder (a
# map since renamed) or that was put there by hand never ships.
file(REMOVE_RECURSE ${QM_STAGE})
file(MAKE_DIRECTORY ${QM_STAGE})
string(REPLACE "|" ";" command "${QM_COMMAND}")
list(GET command 0 program)
list(REMOVE_AT command 0)
execute_process(COMMAND ${program} ${QM_STAGE} ${command} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${program} failed: ${result}")
endif()
file(GLOB_RECURSE made RELATIVE ${QM_STAGE} LIST_DIRECTORIES false ${QM_STAGE}/*)
list(SORT made)
foreach(path IN LISTS made)
  get_filename_component(dir ${QM_DEST}/${path} DIRECTORY)
  file(MAKE_DIRECTORY ${dir})
  file(RENAME ${QM_STAGE}/${path} ${QM_DEST}/${path})
endforeach()
file(REMOVE_RECURSE ${QM_STAGE})
list(JOIN made "\n" text)
file(WRITE ${QM_LIST}.tmp "${text}\n")
file(RENAME ${QM_LIST}.tmp ${QM_LIST})
