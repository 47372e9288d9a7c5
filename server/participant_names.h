// Participant names are unique on a server: a wanted name that someone
// already has gets a number, "Moss" becoming "Moss 2", then "Moss 3".
//
//   bot.name = unique_name(server, wanted, false, &bot);
//
// Names are compared byte for byte, with case.
#pragma once

#include <string>
#include <string_view>

#include "server/local_server.h"

namespace qm {

// The name to use for `self` (a ServerBot being named, or null). ignore_local
// leaves the local player's own name out of the comparison. A numbered name
// stays within 25 bytes: the wanted name is cut, and blanks at the cut
// dropped, to make room for the number.
std::string unique_name(const LocalServer& server, std::string_view name, bool ignore_local, const ServerBot* self);

}  // namespace qm
