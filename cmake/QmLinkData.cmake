# Run as a script (cmake -DQM_DATA_SRC=... -DQM_DATA_DST=... -P): links every
# top-level entry of the data folder into the executables' folder, which is
# the game's resource folder, so edits under data/ show without a rebuild.
# Entries already present are left alone; where links are not allowed the
# files are copied instead.
file(GLOB entries LIST_DIRECTORIES true ${QM_DATA_SRC}/*)
file(MAKE_DIRECTORY ${QM_DATA_DST})
foreach(entry IN LISTS entries)
  get_filename_component(name ${entry} NAME)
  if(NOT EXISTS ${QM_DATA_DST}/${name} AND NOT IS_SYMLINK ${QM_DATA_DST}/${name})
    file(CREATE_LINK ${entry} ${QM_DATA_DST}/${name} SYMBOLIC COPY_ON_ERROR)
  endif()
endforeach()
