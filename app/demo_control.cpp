// The player's control of demos: recording the running game (by command, by
// the demo key, or by itself once an online game is joined), playing one demo
// as a new session, and playing a queue of them one after another for a
// screen capture. Names, refusals and the console and toast reports live
// here; the files, the writer thread and the reader are the netcode's, the
// recording and playback hooks the session's.
#include <SDL3/SDL_log.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "app/app.h"
#include "core/config_files.h"
#include "core/platform.h"
#include "core/text.h"

namespace qm {

namespace {

constexpr int DEMO_NAME_CANDIDATES = 99;  // base.qmdemo, then base_2 .. base_99
constexpr const char* DEMO_EXTENSION = ".qmdemo";

Localizer demo_loc(const App& app) {
  return app.cvars.cl_language ? Localizer(app.cvars.cl_language->text) : Localizer("en");
}

float cvar_number(const Cvar* cvar, float fallback) { return cvar ? cvar->value : fallback; }

// Seconds east of UTC for this moment, daylight saving included: the stem
// carries the player's wall-clock time.
int64_t local_utc_offset(std::time_t t) {
  std::tm local{};
  std::tm utc{};
  localtime_r(&t, &local);
  gmtime_r(&t, &utc);
  utc.tm_isdst = local.tm_isdst;
  const std::time_t as_local = std::mktime(&local);
  const std::time_t as_utc = std::mktime(&utc);
  return static_cast<int64_t>(std::difftime(as_local, as_utc));
}

enum NameClaim { CLAIM_TAKEN, CLAIM_OURS, CLAIM_UNCLAIMED };

// Creates the file only when no file has the name, so a demo that appeared
// since the search is never written over. A file that can't be created for
// another reason is left for the recorder to report.
NameClaim claim_name(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "wbx");
  if (f != nullptr) {
    std::fclose(f);
    return CLAIM_OURS;
  }
  if (errno == EEXIST) return CLAIM_TAKEN;
  std::error_code ec;
  return std::filesystem::exists(path, ec) ? CLAIM_TAKEN : CLAIM_UNCLAIMED;
}

// The first free name of base's 99; empty when every one is taken.
std::string choose_demo_file(const std::string& base, bool* claimed) {
  *claimed = false;
  for (int i = 1; i <= DEMO_NAME_CANDIDATES; ++i) {
    const std::string candidate = i == 1 ? base + DEMO_EXTENSION : base + "_" + std::to_string(i) + DEMO_EXTENSION;
    std::error_code ec;
    const bool exists = std::filesystem::exists(candidate, ec);
    if (exists && !ec) continue;
    const NameClaim claim = claim_name(candidate);
    if (claim == CLAIM_TAKEN) continue;
    *claimed = claim == CLAIM_OURS;
    return candidate;
  }
  return std::string();
}

std::string demo_toggle_key_name(const App& app) {
  int keys[2] = {-1, -1};
  if (bind_keys_for(app.binds, "demo_toggle", keys) > 0 && keys[0] >= 0) return key_name(keys[0]);
  return "demo_toggle";
}

std::string file_stem(const std::string& path) { return std::filesystem::path(path).stem().string(); }

// Queue lines are kept in the log as well: a capture run reads them there.
void say_and_log(App& app, const std::string& line) {
  console_print(app.commands, line);
  SDL_Log("%s", line.c_str());
}

void empty_queue(App& app) { app.demo_queue = DemoQueue{}; }

}  // namespace

void start_recording(App& app, const std::string& name, bool automatic) {
  const Localizer loc = demo_loc(app);
  if (!app.session) {
    console_print(app.commands, "QM-DEMO-03 record: no game to record (start New Game or connect to a server first)");
    return;
  }
  GameSession& session = *app.session;
  // Local games are recorded only when the player asks.
  if (automatic && session_is_new_game(session)) return;
  const std::string folder = demo_folder(user_dir());
  std::error_code ignored;
  std::filesystem::create_directories(folder, ignored);
  std::string recording_name = name;
  if (session_is_new_game(session)) recording_name = name.empty() ? "newgame" : "newgame_" + name;
  const std::time_t t = std::time(nullptr);
  const std::string stem =
      demo_file_stem(static_cast<int64_t>(t), local_utc_offset(t), session_map_name(session), recording_name, automatic);
  const std::string base = folder + stem;
  bool claimed = false;
  const std::string path = choose_demo_file(base, &claimed);
  if (path.empty()) {
    console_print(app.commands, "QM-DEMO-03 record: " + stem + DEMO_EXTENSION + " and " + stem + "_2 to _" +
                                    std::to_string(DEMO_NAME_CANDIDATES) +
                                    " are all taken (give the demo another name)");
    return;
  }
  std::string reason;
  if (!session_record_start(session, path, app.connect_address, &reason)) {
    if (claimed) std::remove(path.c_str());
    console_print(app.commands, reason);
    return;
  }
  // The name playdemo takes, whole: the path's file name carries a date and
  // the map besides the name the player gave.
  console_print(app.commands, "recording " + path + (automatic ? " (cl_demo_autorecord)" : "") +
                                  "; `stop` ends it, then `playdemo " + demo_name_of(path) + "` plays it");
  app.recording_auto = automatic;
  const uint64_t now = game_clock_now_ns(app.clock);
  if (automatic) {
    session_toast(session, loc("Recording this game (Settings > Demos)"), now);
    const float keep = cvar_number(app.cvars.cl_demo_keep, 10.0f);
    demo_prune(folder, std::isfinite(keep) ? static_cast<int>(keep) : 10);
  } else {
    session_toast(session,
                  std::string(loc("Recording a demo: ")) + demo_toggle_key_name(app) + loc(" saves it"), now);
  }
}

void stop_recording(App& app) {
  const Localizer loc = demo_loc(app);
  const std::string line = app.session ? session_record_stop(*app.session) : std::string();
  console_print(app.commands, line.empty() ? std::string("stop: not recording") : line);
  if (!line.empty() && app.session) {
    session_toast(*app.session, loc("Demo saved (Ranked & PvP > Demos)"), game_clock_now_ns(app.clock));
  }
  app.recording_auto = false;
}

bool play_demo(App& app, const std::string& name, bool queued, int view) {
  if (!queued) empty_queue(app);
  const std::string path = demo_path(demo_folder(user_dir()), name);
  if (path.empty()) {
    console_print(app.commands,
                  "QM-DEMO-02 playdemo: \"" + one_line(name) + "\" isn't a demo's name (`demos` lists them)");
    return false;
  }
  std::string text;
  if (!read_text_file(path, &text)) {
    console_print(app.commands, "QM-DEMO-02 playdemo: no demo " + one_line(path) + " (`demos` lists them)");
    return false;
  }
  auto demo = std::make_unique<DemoPlayback>();
  std::string reason;
  if (!demo_open(demo->reader, std::vector<uint8_t>(text.begin(), text.end()), &demo->header, &reason)) {
    console_print(app.commands, reason);
    return false;
  }
  std::string().swap(text);
  demo->name = file_stem(path);
  demo->view_override = view;
  const MapEntry* found = nullptr;
  for (const MapEntry& entry : app.maps) {
    if (entry.name == demo->header.map) {
      found = &entry;
      break;
    }
  }
  if (found == nullptr) {
    console_print(app.commands, "QM-DEMO-02 playdemo: the demo's map " + demo->header.map + " isn't in this game");
    return false;
  }
  // The demo takes the stage: a connect under way would open a map over it.
  if (app.connecting) {
    net_play_close(*app.connecting);
    app.connecting.reset();
  }
  app.token_call.reset();
  app.token_pending = false;
  // Built whole: a long title must not cut off the warning about a damaged end.
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.0f", static_cast<double>(demo_playback_length(*demo)));
  // The name as playdemo takes it again (a stem ending like the extension
  // takes it once more), written as console text.
  const std::string report = "playing " + demo_console_name(demo_name_of_stem(demo->name)) + ": " +
                             demo->header.map + " on " +
                             demo->header.title + ", " + demo->header.player + "'s view, " + seconds + " s" +
                             (demo->reader.truncated ? " (its end is damaged: it stops there)" : "");
  const MapEntry entry = *found;
  if (!open_map(app, entry)) return false;
  session_attach_demo(*app.session, std::move(demo));
  if (!queued) app.demo_hud = static_cast<DemoHud>(demo_hud_of(cvar_number(app.cvars.cl_demo_hud, 1.0f)));
  say_and_log(app, report);
  return true;
}

void play_next_queued_demo(App& app, uint64_t now_ns) {
  DemoQueue& queue = app.demo_queue;
  const size_t count = queue.names.size();
  while (queue.next < count) {
    const uint64_t i = queue.next;
    queue.next = i + 1;
    const int view = i < queue.views.size() ? queue.views[i] : -1;
    const char* view_word = view == 1 ? " (first person)" : (view == 2 ? " (third person)" : "");
    const std::string name = queue.names[i];
    say_and_log(app, "playdemos " + std::to_string(i + 1) + "/" + std::to_string(count) + " at " +
                         demo_queue_time(now_ns - queue.started_ns) + ": " + demo_console_name(name) + view_word);
    if (play_demo(app, name, true, view)) return;
  }
  say_and_log(app, "playdemos: done, " + std::to_string(count) + " demos in " +
                       demo_queue_time(now_ns - queue.started_ns));
  empty_queue(app);
}

void demo_queue_poll(App& app) {
  DemoQueue& queue = app.demo_queue;
  if (queue.names.empty()) return;
  const DemoPlayback* demo = app.session ? session_demo(*app.session) : nullptr;
  if (demo != nullptr && app.screen == SCREEN_GAME) {
    const uint64_t now = game_clock_now_ns(app.clock);
    const int step = demo_queue_step(queue, demo->done, now, cvar_number(app.cvars.cl_demo_queue_gap, 1.0f));
    if (step == DEMO_QUEUE_NEXT || step == DEMO_QUEUE_FINISHED) play_next_queued_demo(app, now);
    return;
  }
  say_and_log(app, "playdemos: stopped at " + std::to_string(queue.next) + "/" + std::to_string(queue.names.size()));
  empty_queue(app);
}

void register_demo_commands(App& app) {
  CommandSystem& cs = app.commands;
  App* a = &app;
  auto reg = [&cs](const char* name, const char* help, CommandHandler handler) {
    command_register(cs, name, std::move(handler), help, false);
  };
  reg("record",
      "record [name] records the game (online, or New Game as a movie) as a demo in your demos folder",
      [a](CommandSystem& c, const TokenList& args) {
        const std::string name = args.size() >= 2 ? std::string(args[1]) : std::string();
        if (!name.empty() && !demo_name_ok(name)) {
          console_print(c, "QM-DEMO-03 record: a name is letters, digits, - and _ (at most 48)");
          return;
        }
        start_recording(*a, name, false);
      });
  reg("stop", "stop ends the demo being recorded", [a](CommandSystem&, const TokenList&) { stop_recording(*a); });
  reg("demo_toggle",
      "starts a demo of the game (online, or New Game), or saves the one running (F9; DEMO-03, DEMO-21)",
      [a](CommandSystem& c, const TokenList&) {
        const bool recording = a->session && session_recording(*a->session);
        if (recording && !a->recording_auto) {
          stop_recording(*a);
          return;
        }
        // An automatic recording gives way to the player's own, named rec.
        if (recording) console_print(c, session_record_stop(*a->session));
        start_recording(*a, "rec", false);
      });
  // ESC opens the pause menu over a demo as over a game; its Main menu leaves.
  reg("playdemo",
      "playdemo <name> watches a demo: Space pauses, Left/Right 10 s, Up/Down the speed, ESC the menu (leave there)",
      [a](CommandSystem& c, const TokenList& args) {
        if (args.size() < 2) {
          console_print(c, "usage: playdemo <name> (`demos` lists them)");
          return;
        }
        play_demo(*a, demo_name_typed(args[1]), false, -1);
      });
  reg("playdemos",
      "playdemos <name or pattern> ... plays demos one after another for one screen capture (DEMO-27; "
      "cl_demo_hud, cl_demo_queue_gap); firstperson / thirdperson before names lock their camera (DEMO-29)",
      [a](CommandSystem& c, const TokenList& args) {
        if (args.size() < 2) {
          console_print(c,
                        "usage: playdemos <name or pattern> ... (`*` is any part of a name: `playdemos *` plays every "
                        "demo, oldest first; `playdemos firstperson * thirdperson *` plays them all through the "
                        "eyes, then all from behind)");
          return;
        }
        std::vector<std::string> arguments;
        // As typed: a pattern tells a listed "*" (\x2A) from its own.
        for (size_t i = 1; i < args.size(); ++i) arguments.push_back(std::string(args[i]));
        std::vector<std::string> available;
        for (const DemoEntry& entry : demo_list(demo_folder(user_dir()))) available.push_back(entry.stem);
        std::vector<std::string> missing;
        std::vector<int> views;
        std::vector<std::string> names = demo_queue_names(arguments, available, &missing, &views);
        // The stems matched go to play as the names that lead to their own files.
        for (std::string& name : names) name = demo_name_of_stem(name);
        for (const std::string& argument : missing) {
          console_print(c, "QM-DEMO-02 playdemos: no demo matches \"" + one_line(argument) + "\" (`demos` lists them)");
        }
        if (names.empty()) return;
        empty_queue(*a);
        a->demo_queue.names = std::move(names);
        a->demo_queue.views = std::move(views);
        a->demo_queue.started_ns = game_clock_now_ns(a->clock);
        a->demo_hud = static_cast<DemoHud>(demo_hud_of(cvar_number(a->cvars.cl_demo_hud, 1.0f)));
        play_next_queued_demo(*a, a->demo_queue.started_ns);
      });
  reg("demos", "demos lists your demos (playdemo <name> watches one)", [](CommandSystem& c, const TokenList&) {
    const std::string folder = demo_folder(user_dir());
    const std::vector<DemoEntry> list = demo_list(folder);
    if (list.empty()) {
      console_print(c, "no demos in " + folder);
      return;
    }
    console_print(c, std::to_string(list.size()) + " demos in " + folder + ", newest first:");
    for (const DemoEntry& entry : list) {
      char size[48];
      std::snprintf(size, sizeof size, "  (%.1f MB)", static_cast<double>(entry.size) / 1'000'000.0);
      console_print(c, "  " + demo_console_name(demo_name_of_stem(entry.stem)) + size);
    }
  });
}

}  // namespace qm
