# One library target per top-level folder, named qm_<folder>. Sources are the
# folder's .cpp files (sub-folders included, main files excluded); a folder with
# no sources yet is an interface target so dependants still link.
set(QM_WARNINGS -Wall -Wextra)

# A library's files compile about sixteen to a batch: most of a file's compile
# time is parsing the standard library and the game's headers and emitting the
# inline functions they share, which a batch does once for its sixteen
# (batches of eight had cut the libraries' processor time to about a third;
# sixteen cut a few percent more in gcc, more in clang, which spends a larger
# share of a batch reading headers). So no two files of one library may share
# a file-local name (enumerators included). A batch names its files relative
# to the repository (not CMake's own batches, which name them by full path),
# so a fresh clone elsewhere still hits the compiler cache. OFF compiles every
# file alone, as the name-clash check needs.
option(QM_BATCH_SOURCES "Compile each library's sources in batches of about sixteen" ON)

# Sources that compile alone, each for its reason (paths below the repository):
set(qm_solo_sources
    # defines VK_NO_PROTOTYPES before vulkan.h: an earlier file of a batch
    # could include vulkan.h without it, and later ones would see the define
    render/gpu_name.cpp
    # includes X11's header, whose macros (None, Bool, Status) would rename
    # names in the files after it
    app/display_loss.cpp)
# The movement, collision and navigation loops get options of their own in the
# sanitized builds (QM_HOT_SOURCES in the top CMakeLists.txt), which a batch
# could not give to them alone.
list(APPEND qm_solo_sources ${QM_HOT_SOURCES})

# qm_batch_sources(SOURCES STEM OUT): the files to compile for SOURCES:
# generated batches of qm_batch_size in sorted order, STEM<n>.cpp, and the
# solo files.
# file(CONFIGURE) leaves an unchanged batch untouched, so it is not rebuilt.
set(qm_batch_size 16)
function(qm_batch_sources sources stem out)
  set(batched)
  set(compiled)
  foreach(src IN LISTS sources)
    file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${src})
    if(rel IN_LIST qm_solo_sources)
      list(APPEND compiled ${src})
    else()
      list(APPEND batched ${rel})
    endif()
  endforeach()
  list(SORT batched)
  list(LENGTH batched count)
  set(first 0)
  set(n 0)
  while(first LESS count)
    list(SUBLIST batched ${first} ${qm_batch_size} batch_sources)
    set(batch_text "")
    foreach(rel IN LISTS batch_sources)
      string(APPEND batch_text "#include \"${rel}\"\n")
    endforeach()
    file(CONFIGURE OUTPUT ${stem}${n}.cpp CONTENT "${batch_text}")
    list(APPEND compiled ${stem}${n}.cpp)
    math(EXPR first "${first} + ${qm_batch_size}")
    math(EXPR n "${n} + 1")
  endwhile()
  set(${out} ${compiled} PARENT_SCOPE)
endfunction()

function(qm_module name)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${name}/*.cpp)
  list(FILTER sources EXCLUDE REGEX ".*_main\\.cpp$")
  set(target qm_${name})
  set(deps)
  foreach(dep IN LISTS ARGN)
    list(APPEND deps qm_${dep})
  endforeach()
  if(sources)
    if(QM_BATCH_SOURCES)
      qm_batch_sources("${sources}" ${CMAKE_CURRENT_BINARY_DIR}/batches/qm_${name}_ sources)
    endif()
    add_library(${target} STATIC ${sources})
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
    target_compile_options(${target} PRIVATE ${QM_WARNINGS} ${QM_FUZZ_COVERAGE})
    target_link_libraries(${target} PUBLIC ${deps} qm_third_party_${name})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${target} INTERFACE ${deps} qm_third_party_${name})
  endif()
endfunction()
