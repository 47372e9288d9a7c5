// Names and weather lists arrive from the network, config files and the
// console: any bytes must get a defined answer, and whatever is accepted must
// already be clean (cleaning it again changes nothing).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "core/game_rule_cvars.h"
#include "core/nickname.h"
#include "core/weather.h"

namespace {

void check_clean(const char* (*clean)(std::string_view, std::string*), std::string_view text, size_t limit,
                 bool allow_empty) {
  std::string out = "\x01";
  const char* refusal = clean(text, &out);
  std::string again = "\x01";
  const char* refusal_again = clean(text, &again);
  // Validators are asked twice by the console; they must answer the same.
  if ((refusal == nullptr) != (refusal_again == nullptr) || out != again) std::abort();
  if (refusal != nullptr) {
    if (out != "\x01" || refusal[0] == '\0' || std::strcmp(refusal, refusal_again) != 0) std::abort();
    return;
  }
  if (out.size() > limit || (!allow_empty && out.empty())) std::abort();
  if (!out.empty() && (out.front() == ' ' || out.back() == ' ')) std::abort();
  if (out.find("  ") != std::string::npos) std::abort();
  for (const char c : out) {
    if (!qm::nickname_char_allowed(static_cast<unsigned char>(c))) std::abort();
  }
  std::string twice;
  if (clean(out, &twice) != nullptr || twice != out) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  check_clean(qm::nickname_clean, text, qm::NICKNAME_MAX, false);
  check_clean(qm::nickname_prefix_clean, text, qm::NICKNAME_PREFIX_MAX, true);

  std::string list;
  if (qm::weather_list_filter(text, &list) == nullptr) {
    // An accepted list is stored canonical, so it reads back to itself.
    std::string again;
    if (qm::weather_list_filter(list, &again) != nullptr || again != list) std::abort();
    uint8_t set = 0;
    if (!list.empty() && (!qm::weather_set_from_list(list, &set) || qm::weather_set_names(set) != list)) std::abort();
  }
  return 0;
}
