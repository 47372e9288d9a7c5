// The HUD's setting texts come from config files and the console: the slot
// layouts of both sides (and of no side), the crosshair's and the jump
// stats' colours, and the number lists of hud_streak_time and
// hud_round_message_times. Every reader must answer any bytes; a layout must
// keep its promises (no item twice, only the side's items, every item of the
// side on a key) and read back the same from its own text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "hud_draw/crosshair.h"
#include "session/jumpstats_hud.h"
#include "session/slot_layout.h"
#include "session/tick_presentation.h"

namespace {

void check_layout(const std::string& text, qm::Team side) {
  std::string errors;
  const qm::SlotLayout layout = qm::slot_layout_parse(text, side, &errors);
  for (int slot = 0; slot < qm::SLOT_COUNT; ++slot) {
    const uint8_t item = layout.items[static_cast<size_t>(slot)];
    if (item == qm::ITEM_NONE) continue;
    if (!qm::side_carries(side, static_cast<qm::ItemType>(item))) std::abort();
    if (qm::slot_layout_find(layout, static_cast<qm::ItemType>(item)) != slot) std::abort();  // twice
  }
  for (uint8_t item = qm::ITEM_STICK; item <= qm::ITEM_SMOKE; ++item) {
    const bool carried = qm::side_carries(side, static_cast<qm::ItemType>(item));
    if (carried != (qm::slot_layout_find(layout, static_cast<qm::ItemType>(item)) >= 0)) std::abort();
  }
  std::string again_errors = "x";
  const qm::SlotLayout again = qm::slot_layout_parse(qm::slot_layout_text(layout), side, &again_errors);
  if (again.items != layout.items || !again_errors.empty()) std::abort();
  // Putting any item anywhere never puts one on two keys.
  qm::SlotLayout edited = layout;
  qm::slot_layout_put(edited, static_cast<int>(text.size() % 5), static_cast<qm::ItemType>(text.size() % 6));
  for (int slot = 0; slot < qm::SLOT_COUNT; ++slot) {
    const uint8_t item = edited.items[static_cast<size_t>(slot)];
    if (item != qm::ITEM_NONE && qm::slot_layout_find(edited, static_cast<qm::ItemType>(item)) != slot) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);

  for (qm::Team side : {qm::TEAM_NONE, qm::TEAM_TROLLS, qm::TEAM_HUNTERS}) check_layout(text, side);

  unsigned char rgb[3] = {1, 2, 3};
  if (!qm::crosshair_parse_color(text.c_str(), rgb) && (rgb[0] != 1 || rgb[1] != 2 || rgb[2] != 3)) {
    std::abort();  // a refusal writes nothing
  }
  qm::Cvar cvar;
  cvar.text = text;
  const uint32_t colour = qm::jumpstats_colour(&cvar, 0x12345678u);
  if (colour != 0x12345678u && (colour >> 24) != 0xFFu) std::abort();

  // A list with no number gives the fallback at every place; two fallbacks
  // tell "no number" from a number that equals one of them.
  const bool empty = qm::hud_number_at(text, 1, -0.5f) == -0.5f && qm::hud_number_at(text, 1, 7.25f) == 7.25f;
  for (int position = 0; position < 16; ++position) {
    const float v = qm::hud_number_at(text, position, -0.5f);
    if ((empty || position == 0) && v != -0.5f) std::abort();
  }
  return 0;
}
