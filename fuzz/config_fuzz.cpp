// Config text as a player could leave it in config.cfg or autoexec.cfg runs
// with binds and buttons registered, every bound key is pressed and released,
// and the config written from the result must read back to the same file
// (values that cannot be written are left out and come back as defaults).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/binds.h"
#include "core/command.h"
#include "core/config_files.h"
#include "core/input_buttons.h"

namespace {

struct Setup {
  qm::CommandSystem cs;
  qm::Binds binds;
  qm::InputButtons buttons;
};

void setup_init(Setup& s) {
  qm::command_system_init(s.cs);
  qm::cvar_register(s.cs.cvars, {"fov", "90", 50.0f, 130.0f, qm::CVAR_SAVE, "", nullptr});
  qm::cvar_register(s.cs.cvars, {"name", "Player", 1.0f, 0.0f, qm::CVAR_SAVE, "", nullptr});
  qm::binds_register_commands(s.cs, s.binds);
  qm::buttons_register_commands(s.cs, s.buttons);
  s.cs.startup = true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)qm::cfg_bind_lines(text);

  Setup first;
  setup_init(first);
  qm::command_execute(first.cs, text);
  // Bound keys may run anything the text bound, exec and unbindall included.
  for (int key = 0; key < qm::KEY_CODE_COUNT; ++key) {
    qm::binds_key_event(first.cs, first.binds, key, true);
    qm::binds_key_event(first.cs, first.binds, key, false);
  }
  std::string left_out;
  const std::string written = qm::user_config_text(first.cs, first.binds, &left_out);
  // What was left out reads back as its default, so only a whole file must
  // read back to itself.
  if (!left_out.empty()) return 0;

  Setup second;
  setup_init(second);
  qm::command_execute(second.cs, written);
  if (qm::user_config_text(second.cs, second.binds) != written) std::abort();
  return 0;
}
