// printf-style lines to the platform log for the renderer's own messages.
#pragma once

namespace qm {

#if defined(__GNUC__)
__attribute__((format(printf, 1, 2)))
#endif
void render_log(const char* format, ...);

}  // namespace qm
