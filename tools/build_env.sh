# Shared by tools/test and tools/run (sourced, not run): where the set-up's
# cache lives, ccache outside the repo, and the software GPU and silent sound
# the tests run on.

QM_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
QM_JOBS=${QM_JOBS:-$(nproc)}
# What tools/run builds: the game as it ships (cmake/QmGame.cmake) and the
# headless console. tools/test builds the same first and checks that game.
QM_RUN_TARGETS="qm_game qm_console"
export QM_DEPS_PREFIX=${QM_DEPS_PREFIX:-/var/cache/quellmar-deps}

# One compiler cache for every clone on this machine: paths below the clone are
# hashed relative to it, so a fresh clone elsewhere still hits.
export CCACHE_DIR=${CCACHE_DIR:-$QM_DEPS_PREFIX/ccache}
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$QM_ROOT}
export CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
export CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-8G}
# A miss takes the header list from the compiler's own dependency file (-MD,
# which Ninja asks for) instead of running the preprocessor first: on an empty
# cache that was a second pass over the headers of every file compiled.
export CCACHE_DEPEND=${CCACHE_DEPEND:-true}

# Vulkan through Mesa's software driver; sound through SDL's dummy driver.
qm_software_gpu() {
  local icd
  for icd in /usr/share/vulkan/icd.d/lvp_icd.*.json; do
    [ -e "$icd" ] || continue
    export VK_DRIVER_FILES=$icd VK_ICD_FILENAMES=$icd
    break
  done
  export SDL_AUDIO_DRIVER=dummy
}

# qm_build ARGS...: cmake --build ARGS with the C library's heap on huge
# pages where the kernel gives them on request (transparent huge pages in
# "madvise" mode). The compilers and the linker take their memory in many
# pieces: clang's page faults on a test batch fell to a sixth, and a cold
# sanitized build of the tests took 23 % less processor time (gcc, whose own
# allocator takes most of its memory, about 5 %). The tests' programs went no
# faster with it, so only the builds have it. Given no -j or --parallel (nor
# the native tool's -j after --), it builds QM_JOBS at once: Ninja alone
# would take every core, whatever the caller set QM_JOBS to.
qm_build() {
  local arg given=
  for arg in "${@:2}"; do
    case $arg in -j* | --parallel | --parallel=*) given=1 ;; esac
  done
  [ -n "$given" ] || set -- "$1" --parallel "${QM_JOBS:-$(nproc)}" "${@:2}"
  GLIBC_TUNABLES=${GLIBC_TUNABLES:+$GLIBC_TUNABLES:}glibc.malloc.hugetlb=1 cmake --build "$@"
}

# qm_configure DIR [cmake args...]: (re)configures the build folder DIR.
qm_configure() {
  local dir=$1
  shift
  cmake -S "$QM_ROOT" -B "$dir" -G Ninja -DQM_DEPS_PREFIX="$QM_DEPS_PREFIX" "$@"
}
