// Translating finished English lines that carry values: the server's system
// messages (buying, round notes, name refusals, round pay) and the status line
// of a connection being opened. A line is matched against fixed templates, its
// values are taken out, and it is written again from the template's
// translation. Lines that match nothing are looked up whole.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/localizer.h"

namespace qm {

// One template: an English catalogue key with placeholders {0} {1} {2}, each
// at most once. Bit k of `translated` makes value k a list of items that is
// translated item by item before it is put back.
struct NoticePattern {
  const char* text;
  uint32_t translated;
};

// The system-message templates in the order they are tried; a longer wording
// comes before the shorter one it starts with.
extern const std::array<NoticePattern, 21> PATTERNS;

// A connection status wording (a template, or an error code such as
// "QM-NET-09") and the catalogue key the menus show for it.
struct ConnectionWording {
  const char* status;
  const char* menu_text;
};

// The four status templates first, then the six error codes.
extern const std::array<ConnectionWording, 10> CONNECTION_WORDINGS;

// The line in the interface language; parts joined by "; " are translated one
// by one. English lines come back unchanged.
std::string localise_system_message(Localizer loc, std::string_view text);

// The menu's wording of a connection status line, "connect: " dropped.
std::string localise_connection_message(Localizer loc, std::string_view text);

}  // namespace qm
