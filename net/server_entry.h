// One server of the service's server directory, as the lobby decodes it and
// the server browser keeps it in its rows.
#pragma once

#include <cstdint>
#include <string>

namespace qm {

struct ApiServerEntry {
  int32_t id = 0;
  std::string name;
  std::string region;
  std::string address;  // dotted IPv4 and port
  int32_t max_players = 0;
};

}  // namespace qm
