// The game as the update tests build it: the same program, but the start's
// waits for other copies of its install bounded by QM_TEST_INSTALL_WAIT_MS
// (milliseconds), so that a case of a start that gives up takes no half
// minute. The game that ships reads no such variable.
#include <cstdlib>

#include "app/app.h"

int main(int argc, char** argv) {
  int32_t wait_ms = qm::INSTALL_PLACING_WAIT_MS;
  const char* text = std::getenv("QM_TEST_INSTALL_WAIT_MS");
  char* end = nullptr;
  const long ms = text ? std::strtol(text, &end, 10) : -1;
  if (text && *text != '\0' && *end == '\0' && ms >= 0 && ms < wait_ms) wait_ms = static_cast<int32_t>(ms);
  return qm::app_run(argc, argv, wait_ms);
}
