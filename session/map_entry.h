// One installed map: what the menus list and what every way into a game
// (New Game, the map command, a server's accept, a demo) opens.
#pragma once

#include <string>

namespace qm {

struct MapEntry {
  std::string name;   // the file name without ".map": the key maps are looked up by
  std::string title;  // for the menus: "jungle_village" shows as "Jungle village"
  std::string path;   // the map file's full path
};

}  // namespace qm
