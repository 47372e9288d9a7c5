// Reading a setting into a field that already holds its fallback: a cvar
// that is missing or does not read as a number leaves the field alone.
//
//   MoveVars v;                                          // the fallbacks
//   cvar_read_float(registry, "sv_gravity", &v.gravity);
#pragma once

#include <cstdint>

#include "core/cvar.h"

namespace qm {

void cvar_read_float(const CvarRegistry& registry, const char* name, float* field);

// The number toward zero, as truncate_i32 gives it.
void cvar_read_int(const CvarRegistry& registry, const char* name, int32_t* field);

// Toward zero, saturating at the ends of int32 (casting a float past them is
// undefined); NaN gives 0.
int32_t truncate_i32(float v);

}  // namespace qm
