/* Linked into the executables of the sanitizer and fuzz builds only: once a
 * shared library is loaded it stays loaded.
 *
 * SDL unloads the Vulkan loader, the GPU driver and the X11 libraries when it
 * shuts down. Memory those libraries keep for the whole process is reachable
 * from their own globals until then, and LeakSanitizer reports it as leaked
 * once they are gone, from a module it can no longer name, so it cannot be
 * suppressed either. Never unloading costs a test process nothing. */
int dlclose(void* handle) {
  (void)handle;
  return 0;
}
