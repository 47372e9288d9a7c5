// One installed map: what the menus list and what every way into a game
// (New Game, the map command, a server's accept, a demo) opens; and the list
// of the maps a build ships with.
//
//   for (const MapEntry& m : list_installed_maps()) ...   // name order
//
// Main thread only (the folder listing goes through the platform layer).
#pragma once

#include <string>
#include <vector>

namespace qm {

struct MapEntry {
  std::string name;   // the file name without ".map": the key maps are looked up by
  std::string title;  // for the menus: "jungle_village" shows as "Jungle village"
  std::string path;   // the map file's full path
};

// Every "*.map" of the resource folder's "maps" folder, in name order.
std::vector<MapEntry> list_installed_maps();
// The same for any folder (no separator at its end); empty when it can't be read.
std::vector<MapEntry> list_maps_in(const std::string& folder);
// The New Game list's title: blanks for '_' and the first letter upper-cased.
std::string map_entry_title(const std::string& name);

}  // namespace qm
