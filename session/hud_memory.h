// What the HUD remembers between its frames: the fade levels of its two
// vignettes with their clocks, the clocks of its feeds and hit effects, the
// firework news cursor, the money gain and the item name it shows. Only the
// HUD reads and writes it, but for a demo seek, which ends what it shows: a
// time read on the game clock would outlast the demo time it came from.
#pragma once

#include <cstdint>

namespace qm {

constexpr uint8_t HUD_ITEM_UNSEEN = 0xFF;

struct HudMemory {
  int32_t colour_mode = 0;  // cl_colorblind's whole part, refreshed every frame
  float drown_level = 0.0f;
  uint64_t drown_ns = 0;
  float hex_level = 0.0f;
  uint64_t hex_ns = 0;
  uint32_t firework_cursor = 0;
  uint64_t hit_effects_ns = 0;
  // The money gain shown beside the money: the last money seen (-1 before the
  // first frame), the gain on show and when it ends.
  int32_t last_money = -1;
  int32_t money_gain = 0;
  uint64_t money_gain_end_ns = 0;
  // The selected item whose name shows under the slot boxes until then;
  // HUD_ITEM_UNSEEN takes the next selection as found, showing no name.
  uint8_t last_item = 0;
  uint64_t item_name_end_ns = 0;
  uint64_t chat_feed_ns = 0;
  uint64_t kill_feed_ns = 0;
};

}  // namespace qm
