# One library target per top-level folder, named qm_<folder>. Sources are the
# folder's .cpp files (sub-folders included, main files excluded); a folder with
# no sources yet is an interface target so dependants still link.
set(QM_WARNINGS -Wall -Wextra)

function(qm_module name)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${name}/*.cpp)
  list(FILTER sources EXCLUDE REGEX ".*_main\\.cpp$")
  set(target qm_${name})
  set(deps)
  foreach(dep IN LISTS ARGN)
    list(APPEND deps qm_${dep})
  endforeach()
  if(sources)
    add_library(${target} STATIC ${sources})
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
    target_compile_options(${target} PRIVATE ${QM_WARNINGS})
    target_link_libraries(${target} PUBLIC ${deps} qm_third_party_${name})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${target} INTERFACE ${deps} qm_third_party_${name})
  endif()
endfunction()
