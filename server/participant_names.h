// Participant names are unique on a server: a wanted name that someone
// already has gets a number, "Moss" becoming "Moss 2", then "Moss 3".
//
//   bot.name = unique_name(server, wanted, false, &bot);
//
// Names are compared byte for byte, with case.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "server/local_server.h"

namespace qm {

// The name to use for `self` (a ServerBot being named, or null). ignore_local
// leaves the local player's own name out of the comparison. A numbered name
// stays within 25 bytes: the wanted name is cut, and blanks at the cut
// dropped, to make room for the number.
std::string unique_name(const LocalServer& server, std::string_view name, bool ignore_local, const ServerBot* self);

// The QM-NAME-01 and QM-NAME-02 answers stay within this many bytes.
constexpr size_t NAME_REPLY_MAX = 159;

// The QM-NAME-01 line refusing the name `text` for the reason `why`: one
// line of at most NAME_REPLY_MAX bytes however long the name, with control
// bytes shown as '?'.
std::string name_refusal(std::string_view text, const char* why, const std::string& current);

}  // namespace qm
