// Colour texts come from config files and the console: the crosshair's strict
// reader (which the console's check of crosshair_color shares) and the jump
// stats' clamping reader must answer any bytes, and an announcement line of
// any bytes must stay one closed line of at most 127.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/text.h"
#include "hud_draw/crosshair.h"
#include "session/hud_feeds.h"
#include "session/jumpstats_hud.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);

  unsigned char rgb[3] = {1, 2, 3};
  const bool drawn = qm::crosshair_parse_color(text.c_str(), rgb);
  if (drawn) {
    // What it accepts reads back the same from its own plain form.
    char again[32];
    std::snprintf(again, sizeof again, "%d %d %d", rgb[0], rgb[1], rgb[2]);
    unsigned char back[3] = {0, 0, 0};
    if (!qm::crosshair_parse_color(again, back) || std::memcmp(back, rgb, 3) != 0) std::abort();
  } else if (rgb[0] != 1 || rgb[1] != 2 || rgb[2] != 3) {
    std::abort();  // a refusal writes nothing
  }
  // The console's check reads every byte, the drawing the text up to a zero
  // byte: without one they must agree on the verdict and the colour.
  uint8_t whole[3] = {1, 2, 3};
  const bool kept = qm::rgb_text_parse(text, whole);
  if (text.find('\0') == std::string::npos && (kept != drawn || std::memcmp(whole, rgb, 3) != 0)) std::abort();

  qm::Cvar cvar;
  cvar.text = text;
  const uint32_t colour = qm::jumpstats_colour(&cvar, 0x12345678u);
  if (colour != 0x12345678u && (colour >> 24) != 0xFFu) std::abort();  // the fallback or an opaque colour

  static qm::ChatFeed feed;
  qm::chat_feed_announce(feed, text, 0, 12);
  const qm::ChatLine& line = feed.lines[feed.count - 1];
  if (std::memchr(line.message.text, 0, sizeof line.message.text) == nullptr) std::abort();
  if (std::strlen(line.message.text) > 127 || line.colour == 0) std::abort();
  return 0;
}
