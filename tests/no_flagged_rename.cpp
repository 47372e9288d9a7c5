// A file system or a system that takes no flagged rename, laid on a program
// the tests start (LD_PRELOAD): every rename given flags fails with the
// errno in QM_TEST_RENAME_FLAGS_ERRNO (EINVAL where it isn't set), as an NFS
// home or a FUSE file system says it (EINVAL), a kernel older than the call
// (ENOSYS), a sandbox that doesn't know it (EPERM) or another system's
// network volume (ENOTSUP). A rename without flags goes to the system's.
#include <dlfcn.h>
#include <stdio.h>

#include <cerrno>
#include <cstdlib>

extern "C" int renameat2(int from_at, const char* from, int to_at, const char* to, unsigned int flags) noexcept {
  if (flags != 0) {
    const char* given = std::getenv("QM_TEST_RENAME_FLAGS_ERRNO");
    errno = given ? std::atoi(given) : EINVAL;
    return -1;
  }
  using Rename = int (*)(int, const char*, int, const char*);
  const Rename real = reinterpret_cast<Rename>(::dlsym(RTLD_NEXT, "renameat"));
  if (!real) {
    errno = ENOSYS;
    return -1;
  }
  return real(from_at, from, to_at, to);
}
