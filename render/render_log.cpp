#include "render/render_log.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "core/platform.h"

namespace qm {

void render_log(const char* format, ...) {
  char line[1024];
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  if (n < 0) return;
  if (static_cast<size_t>(n) < sizeof line) {
    platform_log(std::string_view(line, static_cast<size_t>(n)));
    return;
  }
  // SDL's error texts can be long; a cut line would lose the reason.
  std::string long_line(static_cast<size_t>(n) + 1, '\0');
  va_start(args, format);
  std::vsnprintf(long_line.data(), long_line.size(), format, args);
  va_end(args);
  long_line.resize(static_cast<size_t>(n));
  platform_log(long_line);
}

}  // namespace qm
