// A look at a TrueType font file's bytes before Dear ImGui's rasteriser reads
// them.
//
//   std::string why;
//   if (!font_bytes_fit(bytes, size, &why)) refuse(why);
//
// The rasteriser trusts every offset, count and index a font holds: a broken
// download or disk has it read past the file, recurse without end through a
// glyph made of itself, or stop the game on an assert. It is handed only
// files whose table directory and the tables it reads (head, maxp, hhea,
// hmtx, loca, glyf and the character map it picks) are whole and agree with
// each other: every glyph within its bytes and its points within its box,
// every glyph made of others within the bounds the rasteriser keeps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace qm {

// True for a single TrueType-outline font the rasteriser can read whole;
// false with a short reason in *why ("the glyf table runs past the end of
// the file") otherwise. Collections and fonts of other outlines are refused.
bool font_bytes_fit(const uint8_t* bytes, size_t size, std::string* why);

}  // namespace qm
