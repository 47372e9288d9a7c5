// The rows of the client's cvar table, in registration order, without the
// twelve sound category volumes: register_client_cvars makes those from the
// categories' own records and slots them, with the name cvar, in between.
#pragma once

#include <array>
#include <cstddef>

#include "core/cvar.h"

namespace qm {

constexpr size_t CLIENT_CVAR_ROW_COUNT = 331;
constexpr size_t CLIENT_CVAR_ROWS_BEFORE_NAME = 10;      // the name cvar follows cl_pitchdown
constexpr size_t CLIENT_CVAR_ROWS_BEFORE_VOLUMES = 161;  // the volumes follow hud_jumpchat

extern const std::array<CvarDef, CLIENT_CVAR_ROW_COUNT> CLIENT_CVAR_ROWS;

}  // namespace qm
