// The lobby's Demos tab on the shell's side: the list rebuilt from the demos
// folder, and playing, deleting and revealing the files.

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "app/app.h"
#include "core/platform.h"
#include "core/text.h"
#include "net/demo_format.h"
#include "net/demo_library.h"

namespace qm {

namespace {

const char* const MONTHS[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

Localizer demos_loc(const App& app) {
  return app.cvars.cl_language ? Localizer(app.cvars.cl_language->text) : Localizer("en");
}

// The first bytes of a demo file; a file that can't be opened reads none.
std::vector<uint8_t> demo_head(const std::string& path) {
  std::vector<uint8_t> bytes(DEMO_HEADER_MAX);
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return {};
  bytes.resize(std::fread(bytes.data(), 1, bytes.size(), file));
  std::fclose(file);
  return bytes;
}

std::string shown_date(Localizer loc, const std::string& date) {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0;
  if (std::sscanf(date.c_str(), "%d-%d-%d %d:%d", &year, &month, &day, &hour, &minute) != 5 || month < 1 ||
      month > 12) {
    return date;
  }
  char text[64];
  std::snprintf(text, sizeof text, "%d %s %d  %02d:%02d", day, loc(MONTHS[month - 1]), year, hour, minute);
  return text;
}

}  // namespace

std::string demo_folder_url(const std::string& folder) {
  static const char HEX[] = "0123456789ABCDEF";
  std::string url = "file://";
  for (const char c : folder) {
    const auto b = static_cast<unsigned char>(c);
    const bool plain = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '-' ||
                       b == '.' || b == '_' || b == '~' || b == '/';
    if (plain) {
      url += c;
    } else {
      url += '%';
      url += HEX[b >> 4];
      url += HEX[b & 15];
    }
  }
  return url;
}

void refresh_demos(App& app) {
  const Localizer loc = demos_loc(app);
  DemosMenu& demos = app.demos_menu;
  std::string remembered;
  const bool had = demos.selection >= 0 && demos.selection < static_cast<int32_t>(demos.rows.size());
  if (had) remembered = demos.rows[demos.selection].name;
  demos.rows.clear();
  demos.folder = demo_folder(user_dir());
  const Cvar* autorecord = cvar_find(app.commands.cvars, "cl_demo_autorecord");
  demos.autorecord = autorecord != nullptr && autorecord->value != 0.0f;
  int keys[2] = {-1, -1};
  demos.record_key = bind_keys_for(app.binds, "demo_toggle", keys) > 0 ? key_name(keys[0]) : std::string();
  const std::vector<MapEntry> maps = list_installed_maps();
  for (const DemoEntry& entry : demo_list(demos.folder)) {
    DemoRow row;
    row.name = entry.stem;
    const std::vector<uint8_t> head = demo_head(demos.folder + entry.stem + ".qmdemo");
    DemoHeader header;
    size_t length = 0;
    std::string error;
    row.playable = demo_read_header(head.data(), head.size(), &header, &length, &error);
    const DemoTitle title = demo_title(entry.stem, row.playable ? header.map : std::string());
    row.automatic = title.automatic;
    std::string map = title.map;
    for (const MapEntry& m : maps) {
      if (m.name == title.map) map = m.title;
    }
    if (!title.date.empty()) {
      row.title = shown_date(loc, title.date) + "   " + map;
      if (!title.name.empty()) row.title += "   " + title.name;
    } else {
      row.title = title.name;
    }
    // A file's name may hold any bytes: a line break would split the row,
    // a control byte draw as nothing. They show as the console writes them.
    row.title = text_marked(row.title);
    char size[32];
    std::snprintf(size, sizeof size, "%.1f MB", static_cast<double>(entry.size) / 1e6);
    if (row.playable) {
      row.detail = text_marked(header.title + ", " + header.player) + loc("'s view, ") + size;
    } else {
      row.detail = std::string(error.find("another version") != std::string::npos
                                   ? loc("Recorded with another version of Quellmar")
                                   : loc("Not a demo this game can read")) +
                   ", " + size;
    }
    demos.rows.push_back(std::move(row));
  }
  demos.selection = 0;
  for (size_t i = 0; i < demos.rows.size(); ++i) {
    if (had && demos.rows[i].name == remembered) demos.selection = static_cast<int32_t>(i);
  }
  demos.delete_armed = false;
}

void open_demo_folder(App& app) {
  const std::string folder = demo_folder(user_dir());
  std::error_code ignored;
  std::filesystem::create_directories(folder, ignored);
  std::string reason;
  if (!platform_open_url(demo_folder_url(folder), &reason)) {
    // The player clicked and waits for a window: the line says where the
    // demos are, and the console opens to show it, as for a demo that
    // won't play.
    const std::string line = "QM-DEMO-04 the demos folder " + folder + " couldn't be opened: " + reason;
    platform_log(line);
    console_print(app.commands, line);
    console_open(app.console);
  }
}

void demos_do(App& app, const MenuResult& result) {
  switch (result.action) {
    case DEMOS_PLAY:
      // The file's name goes over as a value: a name from the folder may
      // hold anything, and as console text it would run as commands.
      play_demo(app, demo_name_of_stem(result.text), false, -1);
      if (app.screen != SCREEN_GAME) console_open(app.console);
      break;
    case DEMOS_DELETE: {
      const std::string path = demo_path(demo_folder(user_dir()), demo_name_of_stem(result.text));
      std::error_code error;
      if (path.empty() || !std::filesystem::remove(path, error)) {
        console_print(app.commands,
                      "QM-DEMO-04 the demo " + demo_console_name(demo_name_of_stem(result.text)) + " couldn't be deleted");
      }
      refresh_demos(app);
      break;
    }
    case DEMOS_FOLDER:
      open_demo_folder(app);
      break;
    case DEMOS_SET_CVAR:
      cvar_set(app.commands.cvars, result.text, result.text2, CvarSetOptions{});
      write_user_config(app);
      break;
    default:
      break;
  }
}

}  // namespace qm
