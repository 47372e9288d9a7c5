/*
 * Copies a cvar's number into a field only when the cvar exists and reads as a number, cutting
 * toward zero for ints.
 */
#include "core/cvar_read.h"

#include <limits>

namespace qm {

void cvar_read_float(const CvarRegistry& registry, const char* name, float* field) {
  const Cvar* cvar = cvar_find(registry, name);
  if (cvar != nullptr && cvar->has_number) *field = cvar->value;
}

void cvar_read_int(const CvarRegistry& registry, const char* name, int32_t* field) {
  const Cvar* cvar = cvar_find(registry, name);
  if (cvar != nullptr && cvar->has_number) *field = truncate_i32(cvar->value);
}

int32_t truncate_i32(float v) {
  // NaN is the only value unequal to itself.
  if (!(v == v)) return 0;
  // 2^31 is exact in float while INT32_MAX is not, hence >=; 3e9 gives INT32_MAX.
  if (v >= 2147483648.0f) return std::numeric_limits<int32_t>::max();
  if (v < -2147483648.0f) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

}  // namespace qm
