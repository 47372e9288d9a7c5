// Any text as the characters index: every name it gives is a character name
// (the name rule and no "."), with at most one name a line.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "render/model_files.h"
#include "render/prop_model.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::vector<std::string> names = qm::character_index_parse(text);
  size_t lines = 1;
  for (char c : text) lines += c == '\n' ? 1 : 0;
  if (names.size() > lines) __builtin_trap();
  for (const std::string& name : names) {
    if (!qm::prop_name_ok(name) || name.find('.') != std::string::npos) __builtin_trap();
    if (text.find(name) == std::string_view::npos) __builtin_trap();
  }
  return 0;
}
