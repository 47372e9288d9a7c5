# One library target per top-level folder, named qm_<folder>. Sources are the
# folder's .cpp files (sub-folders included, main files excluded); a folder with
# no sources yet is an interface target so dependants still link.
#
# A sub-folder may be a library of its own when its code sits lower in the
# module order than the rest of its folder (ui/hud_draw: drawing helpers the
# session's HUD shares with the menus). Name it as <folder>/<sub-folder> before
# its parent folder's module; the target is qm_<folder>_<sub-folder>, and the
# parent's library leaves its sources out.
set(QM_WARNINGS -Wall -Wextra)

function(qm_module name)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${name}/*.cpp)
  list(FILTER sources EXCLUDE REGEX ".*_main\\.cpp$")
  get_property(parts GLOBAL PROPERTY QM_MODULE_PARTS)
  foreach(part IN LISTS parts)
    if(NOT part STREQUAL name)
      list(FILTER sources EXCLUDE REGEX "^${PROJECT_SOURCE_DIR}/${part}/")
    endif()
  endforeach()
  if(name MATCHES "/")
    set_property(GLOBAL APPEND PROPERTY QM_MODULE_PARTS ${name})
  endif()
  string(REPLACE "/" "_" name ${name})
  set(target qm_${name})
  set(deps)
  foreach(dep IN LISTS ARGN)
    string(REPLACE "/" "_" dep ${dep})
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
