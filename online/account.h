// The account screens' state as the shell holds it. Signing in comes with
// the online service; until then nobody is signed in.
#pragma once

#include <cstdint>
#include <string>

#include "core/localizer.h"

namespace qm {

// 15 is "back": out of a sub-form, or out of Ranked & PvP.
using AccountAction = int32_t;
constexpr AccountAction ACCOUNT_BACK = 15;

struct AccountState {
  Localizer loc;       // the language of the account messages
  std::string token;   // the sign-in token; empty when signed out
  std::string nickname;
  std::string message;
};

}  // namespace qm
