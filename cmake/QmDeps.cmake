# Third-party libraries each module links. Libraries that Debian 12 lacks
# (SDL 3, Dear ImGui, yyjson) are built by tools/setup into a cache outside the
# repo; QM_DEPS_PREFIX points there. Everything else comes from Debian 12.
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)

set(QM_DEPS_PREFIX "/var/cache/quellmar-deps" CACHE PATH
    "Folder where tools/setup builds SDL 3, Dear ImGui and yyjson")

foreach(m core sim server net audio render hud_draw presentation session online ui diagnostics app)
  add_library(qm_third_party_${m} INTERFACE)
endforeach()
target_link_libraries(qm_third_party_core INTERFACE Threads::Threads)
target_link_libraries(qm_third_party_server INTERFACE Threads::Threads)

# Sanitizer and fuzz builds: executables never unload a shared library (see
# cmake/keep_loaded.c). Every module links core, so this reaches every program;
# programs that link no module link qm_sanitize_support themselves. The source
# goes into each executable itself: the sanitizer runtime also defines the
# function, and an archive member would never be pulled in.
add_library(qm_sanitize_support INTERFACE)
if(QM_SANITIZE OR QM_TSAN OR QM_FUZZ)
  target_sources(qm_sanitize_support INTERFACE
    $<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:${CMAKE_CURRENT_LIST_DIR}/keep_loaded.c>)
  # Exported, so shared libraries bind to it as well.
  target_link_options(qm_sanitize_support INTERFACE -Wl,--export-dynamic-symbol=dlclose)
endif()
target_link_libraries(qm_third_party_core INTERFACE qm_sanitize_support)

function(qm_deps_missing what)
  message(FATAL_ERROR "${what} not found under QM_DEPS_PREFIX=${QM_DEPS_PREFIX}. "
                      "Run tools/setup as root first (or point QM_DEPS_PREFIX at its cache).")
endfunction()

# --- Debian 12 packages -------------------------------------------------------

pkg_check_modules(QM_SODIUM REQUIRED IMPORTED_TARGET libsodium)
pkg_check_modules(QM_MPG123 REQUIRED IMPORTED_TARGET libmpg123)
find_package(CURL REQUIRED)
# The release maker reads the release.json inside a download archive.
find_package(ZLIB REQUIRED)

# Debian's libstb-dev ships the stb implementations compiled into libstb, so
# our code includes the headers without defining STB_IMAGE_IMPLEMENTATION.
pkg_check_modules(QM_STB REQUIRED IMPORTED_TARGET stb)

add_library(qm::sodium ALIAS PkgConfig::QM_SODIUM)
add_library(qm::mpg123 ALIAS PkgConfig::QM_MPG123)
add_library(qm::curl ALIAS CURL::libcurl)
add_library(qm::zlib ALIAS ZLIB::ZLIB)
add_library(qm::stb ALIAS PkgConfig::QM_STB)

# --- built by tools/setup -----------------------------------------------------

if(QM_WITH_DEPS)
  # The cache names each library by a stable link (sdl3, imgui, yyjson) that
  # tools/setup points at the versioned build it made.
  find_package(SDL3 3.2 CONFIG QUIET PATHS ${QM_DEPS_PREFIX}/sdl3 NO_DEFAULT_PATH)
  if(NOT SDL3_FOUND)
    qm_deps_missing("SDL 3.2")
  endif()
  add_library(qm::sdl3 ALIAS SDL3::SDL3-static)

  set(imgui_dir ${QM_DEPS_PREFIX}/imgui)
  if(NOT EXISTS ${imgui_dir}/lib/libimgui.a OR NOT EXISTS ${imgui_dir}/include/imgui.h)
    qm_deps_missing("Dear ImGui")
  endif()
  file(STRINGS ${imgui_dir}/VERSION QM_IMGUI_VERSION LIMIT_COUNT 1)
  # Resolve the link so a rebuilt cache relinks whatever uses it.
  file(REAL_PATH ${imgui_dir} imgui_real)
  add_library(qm::imgui STATIC IMPORTED GLOBAL)
  set_target_properties(qm::imgui PROPERTIES
    IMPORTED_LOCATION ${imgui_real}/lib/libimgui.a
    INTERFACE_INCLUDE_DIRECTORIES ${imgui_real}/include
    INTERFACE_LINK_LIBRARIES SDL3::SDL3-static)

  set(yyjson_dir ${QM_DEPS_PREFIX}/yyjson)
  file(GLOB yyjson_lib ${yyjson_dir}/lib/libyyjson.a ${yyjson_dir}/lib/libyyjson.so)
  if(NOT yyjson_lib OR NOT EXISTS ${yyjson_dir}/include/yyjson.h)
    qm_deps_missing("yyjson")
  endif()
  list(GET yyjson_lib 0 yyjson_lib)
  # yyjson 0.10 installs no CMake version file; tools/setup writes VERSION.
  file(STRINGS ${yyjson_dir}/VERSION QM_YYJSON_VERSION LIMIT_COUNT 1)
  file(REAL_PATH ${yyjson_dir} yyjson_real)
  string(REPLACE ${yyjson_dir} ${yyjson_real} yyjson_lib ${yyjson_lib})
  if(yyjson_lib MATCHES "\\.a$")
    add_library(qm::yyjson STATIC IMPORTED GLOBAL)
  else()
    add_library(qm::yyjson SHARED IMPORTED GLOBAL)
  endif()
  set_target_properties(qm::yyjson PROPERTIES
    IMPORTED_LOCATION ${yyjson_lib}
    INTERFACE_INCLUDE_DIRECTORIES ${yyjson_real}/include)

  message(STATUS "Quellmar deps: SDL ${SDL3_VERSION}, Dear ImGui ${QM_IMGUI_VERSION}, "
                 "yyjson ${QM_YYJSON_VERSION} from ${QM_DEPS_PREFIX}")

  target_link_libraries(qm_third_party_core INTERFACE qm::sdl3)
  foreach(m render hud_draw ui diagnostics app)
    target_link_libraries(qm_third_party_${m} INTERFACE qm::sdl3 qm::imgui)
  endforeach()
  target_link_libraries(qm_third_party_audio INTERFACE qm::sdl3)
  target_link_libraries(qm_third_party_online INTERFACE qm::yyjson)
endif()

target_link_libraries(qm_third_party_audio INTERFACE qm::mpg123)
target_link_libraries(qm_third_party_net INTERFACE qm::sodium)
target_link_libraries(qm_third_party_online INTERFACE qm::curl qm::sodium)
target_link_libraries(qm_third_party_render INTERFACE qm::stb)
target_link_libraries(qm_third_party_ui INTERFACE qm::stb)
# The shell finds the X library SDL loaded, to hear of a lost display.
target_link_libraries(qm_third_party_app INTERFACE ${CMAKE_DL_LIBS})

# --- build tools --------------------------------------------------------------

find_program(QM_GLSLANG glslangValidator)
find_program(QM_SPIRV_VAL spirv-val)

# qm_compile_shaders(<target> <output dir> <glsl files...>): compiles each
# GLSL file (stage from its extension: .vert, .frag, .comp) to <name>.spv in the
# output dir at build time; a module that spirv-val rejects for Vulkan never
# gets its final name. <target> depends on the results.
function(qm_compile_shaders target out_dir)
  if(NOT QM_GLSLANG OR NOT QM_SPIRV_VAL)
    message(FATAL_ERROR "glslangValidator or spirv-val not found: run tools/setup as root first.")
  endif()
  set(outputs)
  foreach(src IN LISTS ARGN)
    get_filename_component(name ${src} NAME)
    set(out ${out_dir}/${name}.spv)
    add_custom_command(OUTPUT ${out}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${out_dir}
      COMMAND ${QM_GLSLANG} -V --quiet -o ${out}.tmp ${src}
      COMMAND ${QM_SPIRV_VAL} --target-env vulkan1.0 ${out}.tmp
      COMMAND ${CMAKE_COMMAND} -E rename ${out}.tmp ${out}
      DEPENDS ${src}
      COMMENT "SPIR-V ${name}"
      VERBATIM)
    list(APPEND outputs ${out})
  endforeach()
  add_custom_target(${target}_spirv DEPENDS ${outputs})
  add_dependencies(${target} ${target}_spirv)
endfunction()
