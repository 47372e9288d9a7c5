// Any bytes may name a demo file (a player is sent files), and any bytes may
// be typed after playdemo. A name the console lines write, typed back after
// playdemo, is one word of one command that reads back as that very name
// (a camera word's with the extension); typed after playdemos it selects
// that file's stem alone. Typed text of any bytes reads back without a fault.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/console_lex.h"
#include "net/demo_library.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  (void)qm::demo_name_typed(bytes);
  // A name holding a backslash is never listed: only those can be escaped.
  if (bytes.empty() || bytes.find('\\') != std::string_view::npos) return 0;
  const std::string name = qm::demo_name_of_stem(bytes);
  const std::vector<qm::TokenList> commands = qm::tokenize_commands("playdemo " + qm::demo_console_name(name));
  if (commands.size() != 1 || commands[0].size() != 2) __builtin_trap();
  const std::string typed = qm::demo_name_typed(commands[0][1]);
  if (typed != name && typed != name + ".qmdemo") __builtin_trap();
  if (!qm::demo_path("d/", name).empty()) {
    const std::vector<std::string> stem = {std::string(bytes)};
    const std::vector<std::string> word = {std::string(commands[0][1])};
    if (qm::demo_queue_names(word, stem, nullptr, nullptr) != stem) __builtin_trap();
  }
  return 0;
}
