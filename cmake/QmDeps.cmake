# Third-party libraries each module links. Libraries that Debian 12 lacks are
# built by tools/setup into a cache outside the repo; QM_DEPS_PREFIX points there.
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)

foreach(m core sim server net audio render presentation session online ui diagnostics app)
  add_library(qm_third_party_${m} INTERFACE)
endforeach()
target_link_libraries(qm_third_party_core INTERFACE Threads::Threads)
target_link_libraries(qm_third_party_server INTERFACE Threads::Threads)
