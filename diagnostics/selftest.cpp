/*
 * Runs the game's self-test steps and prints one finding per line: the shipped configs go through
 * a fresh command system, the UI font is scanned for the glyphs the game needs, the portraits'
 * image headers are checked for size, and the maps are loaded into a SelftestMaps. Each started
 * graphics backend then runs the render checks on those maps, and BackendTally counts the
 * outcomes. selftest_verdict turns the front result and the tally into the process exit code. The
 * maps must be loaded before selftest_backends, which only reads them.
 */
#include "diagnostics/selftest.h"

#include <stb_image.h>

#include <climits>
#include <cstdio>
#include <string>

#include "core/binds.h"
#include "core/client_cvars.h"
#include "core/command.h"
#include "core/config_files.h"
#include "core/game_rule_cvars.h"
#include "core/input_buttons.h"
#include "core/movement_cvars.h"
#include "core/placeholder_commands.h"
#include "core/platform.h"
#include "diagnostics/world_check.h"
#include "imgui.h"
#include "render/renderer.h"
#include "session/map_entry.h"
#include "ui/ui_style.h"

namespace qm {

// Scanned in this order by selftest_glyph_scan, before the Cyrillic range is. SELFTEST_GLYPHS
// fixes the array size, so a longer initializer list would not compile.
const uint32_t SELFTEST_GLYPH_TABLE[SELFTEST_GLYPHS] = {
    0x00C7, 0x00E7, 0x011E, 0x011F, 0x0130, 0x0131, 0x00D6, 0x00F6, 0x015E, 0x015F, 0x00DC, 0x00FC,
    0x0401, 0x0451, 0x00C4, 0x00E4, 0x00DF, 0x1E9E, 0x00C0, 0x00E0, 0x00C2, 0x00E2, 0x00C6, 0x00E6,
    0x00C8, 0x00E8, 0x00C9, 0x00E9, 0x00CA, 0x00EA, 0x00CB, 0x00EB, 0x00CE, 0x00EE, 0x00CF, 0x00EF,
    0x00D4, 0x00F4, 0x0152, 0x0153, 0x00D9, 0x00F9, 0x00DB, 0x00FB, 0x0178, 0x00FF, 0x00AB, 0x00BB,
    0x00CC, 0x00EC, 0x00D2, 0x00F2, 0x00D3, 0x00F3, 0x00C1, 0x00E1, 0x00CD, 0x00ED, 0x00DA, 0x00FA,
    0x00D1, 0x00F1, 0x00A1, 0x00BF, 0x00BA, 0x00C3, 0x00E3, 0x00D5, 0x00F5, 0x0104, 0x0105, 0x0106,
    0x0107, 0x0118, 0x0119, 0x0141, 0x0142, 0x0143, 0x0144, 0x015A, 0x015B, 0x0179, 0x017A, 0x017B,
    0x017C, 0x201E, 0x201D, 0x0102, 0x0103, 0x0218, 0x0219, 0x021A, 0x021B};

namespace {

// An inclusive range of 64 codes, checked one by one after the table.
constexpr uint32_t CYRILLIC_FIRST = 0x0410;
constexpr uint32_t CYRILLIC_LAST = 0x044F;

// Only the image header is read, so these are compared against the header's dimensions and the
// pixels are never decoded.
constexpr int PORTRAIT_WIDTH = 500;
constexpr int PORTRAIT_HEIGHT = 600;

// The shipped configs in the order the game meets them: its keys, then the
// rule presets a server may run.
constexpr const char* CONFIG_LINES[] = {"exec client/default.cfg", "exec presets/quellmar.cfg",
                                        "exec presets/zarn_parity.cfg", "exec presets/hns_classic.cfg",
                                        "exec presets/kz.cfg"};

// A log line that contains either message counts as one problem, even if it contains both.
bool config_problem(const std::string& line) {
  return line.find("Unknown command") != std::string::npos || line.find("couldn't exec") != std::string::npos;
}

// Why a listed map isn't there to play: unreadable, or the parser's reason.
bool load_map(const MapEntry& entry, MapFile* map, std::string* why) {
  std::string text;
  // A read failure names the path in *why. Otherwise the parser's own result and reason are passed
  // through.
  if (!read_text_file(entry.path, &text)) {
    *why = "couldn't read " + entry.path;
    return false;
  }
  return parse_map(text, map, why);
}

// The render checks of one started backend; true when all of them passed.
bool backend_checks(Renderer& renderer, const SelftestMaps& maps, const char* tag) {
  bool ok = true;
  // A failing world or settings check makes the views below pointless, but
  // the backend still has to be shut down and reported as failed.
  bool views = true;
  // Without a test map only the installed maps' checks run.
  if (maps.test_read) {
    if (!world_check(renderer, maps.test_map, tag) || !settings_check(renderer, maps.test_map, tag)) {
      ok = false;
      views = false;
    }
  }
  if (!views) return ok;
  bool spawns = true;
  // The check comes before && so that it runs on every map even after one fails, and each failure
  // prints its own findings.
  for (const InstalledMap& map : maps.installed) spawns = spawn_view_check(renderer, map, tag) && spawns;
  // A failed spawn view stops here, before any props check runs.
  if (!spawns) return false;
  for (const InstalledMap& map : maps.installed) {
    // Maps without props are skipped. Every props check still runs after an earlier one fails.
    if (map_has_props(map.map)) ok = props_check(renderer, map, tag) && ok;
  }
  return ok;
}

}  // namespace

int selftest_config_check() {
  // The bind table and buttons are large and the commands keep pointers to
  // them: they stay for the process.
  static Binds binds;
  static InputButtons buttons;
  int problems = 0;
  {
    // The command system lives only in this block and is destroyed before the summary line, while
    // the static binds and buttons outlive it.
    CommandSystem cs;
    command_system_init(cs);
    cs.exec_loader = [](std::string_view name, std::string* text) { return read_config_file(name, text); };
    register_client_cvars(cs);
    binds_register_commands(cs, binds);
    buttons_register_commands(cs, buttons);
    register_placeholder_commands(cs);
    register_movement_cvars(cs.cvars);
    register_game_rule_cvars(cs.cvars);
    cs.startup = true;
    // Problems are found afterwards by scanning the console log, not by what each exec returns.
    // Nested execs go through exec_loader, and their messages land in the same log.
    for (const char* line : CONFIG_LINES) command_execute(cs, line);
    for (const std::string& line : cs.log) {
      if (!config_problem(line)) continue;
      std::printf("selftest: config problem: %s\n", line.c_str());
      ++problems;
    }
  }
  std::printf("selftest: configs loaded, %d problem(s)\n", problems);
  return problems;
}

// Each missing glyph is printed, and the scan goes on, so one run reports every missing code. ok
// is captured by reference and only ever goes from true to false.
bool selftest_glyph_scan(const std::function<bool(uint16_t)>& has_glyph) {
  bool ok = true;
  const auto check = [&](uint32_t code) {
    // Every code in the table and in the Cyrillic range fits in 16 bits, so the cast keeps its
    // value.
    if (has_glyph(static_cast<uint16_t>(code))) return;
    std::printf("QM-LOC-02 missing font glyph U+%04X\n", static_cast<unsigned>(code));
    ok = false;
  };
  for (uint32_t code : SELFTEST_GLYPH_TABLE) check(code);
  for (uint32_t code = CYRILLIC_FIRST; code <= CYRILLIC_LAST; ++code) check(code);
  return ok;
}

bool selftest_font_check() {
  // The caller's current ImGui context is saved and restored at the end, so the font loads into a
  // context of its own and the caller's atlas is untouched.
  ImGuiContext* previous = ImGui::GetCurrentContext();
  ImGuiContext* context = ImGui::CreateContext();
  ImGui::SetCurrentContext(context);
  bool ok = ui_load_font(resource_dir() + "ui/fonts/NotoSansMono-Regular.ttf");
  if (ok) {
    // The TTF was merged into the atlas's first font.
    ImFont* font = ImGui::GetIO().Fonts->Fonts[0];
    // The lambda holds the font pointer only for the duration of the scan, which finishes before
    // DestroyContext frees the atlas.
    ok = selftest_glyph_scan([font](uint16_t code) { return font->IsGlyphInFont(static_cast<ImWchar>(code)); });
  }
  std::printf(
      "selftest: English/Turkish/Russian/German/French/Italian/Spanish (Spain)/Portuguese (Portugal)/Spanish "
      "(Mexico)/Polish/Romanian/Portuguese (Brazil) font %s\n",
      ok ? "OK" : "FAIL");
  ImGui::DestroyContext(context);
  ImGui::SetCurrentContext(previous);
  return ok;
}

int selftest_portrait_check() {
  int good = 0;
  for (const char* name : PORTRAIT_NAMES) {
    const std::string path = resource_dir() + "ui/portraits/" + name + ".png";
    std::string bytes;
    int width = 0;
    int height = 0;
    int channels = 0;
    // The && chain stops at the first failure. The INT_MAX test guards the cast to stbi's int
    // length. stbi_info_from_memory fills width, height and channels from the header alone and
    // returns 0 for data it can't identify.
    const bool header = read_text_file(path, &bytes) && bytes.size() <= static_cast<size_t>(INT_MAX) &&
                        stbi_info_from_memory(reinterpret_cast<const stbi_uc*>(bytes.data()),
                                              static_cast<int>(bytes.size()), &width, &height, &channels) != 0;
    if (!header) {
      std::printf("selftest: portrait %s: %s\n", path.c_str(), "missing or unreadable");
    } else if (width != PORTRAIT_WIDTH || height != PORTRAIT_HEIGHT) {
      std::printf("selftest: portrait %s: %s\n", path.c_str(), "not 500 x 600");
    } else {
      ++good;
    }
  }
  // The count is printed against the number four in the message, whatever the length of
  // PORTRAIT_NAMES.
  std::printf("selftest: portraits: %d of 4 good\n", good);
  return good;
}

bool selftest_load_maps(SelftestMaps* maps) {
  bool ok = true;
  std::string text;
  // test_read records only that the file was read. A parse failure still leaves it true and turns
  // ok false.
  maps->test_read = read_text_file(resource_dir() + "maps/test.map", &text);
  if (maps->test_read) {
    std::string err;
    if (!parse_map(text, &maps->test_map, &err)) {
      std::printf("selftest: map parse failed: %s\n", err.c_str());
      ok = false;
    }
  } else {
    std::printf("selftest: no Test map in %smaps (a build for players, ADR-0068): its views are skipped\n",
                resource_dir().c_str());
  }
  for (const MapEntry& entry : list_installed_maps()) {
    // The Test map is handled above, so it is kept out of the installed list.
    if (entry.name == "test") continue;
    InstalledMap installed;
    installed.name = entry.name;
    std::string why;
    // A map that fails is reported and left out of maps->installed, and the loop goes on to the
    // next entry.
    if (!load_map(entry, &installed.map, &why)) {
      std::printf("selftest: map %s doesn't load: %s\n", entry.name.c_str(), why.c_str());
      ok = false;
      continue;
    }
    maps->installed.push_back(std::move(installed));
  }
  // A failure here is only possible when the Test map wasn't read and no other map loaded.
  if (!maps->test_read && maps->installed.empty()) {
    std::printf("selftest: no map to play in %smaps\n", resource_dir().c_str());
    ok = false;
  }
  return ok;
}

BackendTally selftest_backends(std::span<const RenderBackend> backends, const SelftestMaps& maps) {
  BackendTally tally;
  for (RenderBackend backend : backends) {
    const char* tag = render_backend_cvar_value(backend);
    Renderer renderer;
    std::string err;
    // It is started with a null window. A backend that won't start is skipped without touching the
    // tally, so it neither passes nor fails.
    if (!renderer_init_backend(renderer, nullptr, backend, true, &err)) {
      std::printf("selftest: [%s] not available on this machine: %s\n", tag, err.c_str());
      continue;
    }
    std::printf("selftest: [%s] %s on %s\n", tag, render_backend_display_name(backend), renderer.gpu_name.c_str());
    const bool ok = backend_checks(renderer, maps, tag);
    // The renderer is shut down after all of its checks and before its verdict line.
    renderer_shutdown(renderer);
    std::printf("selftest: [%s] %s\n", tag, ok ? "OK" : "FAIL");
    (ok ? tally.passed : tally.failed) += 1;
  }
  return tally;
}

int selftest_verdict(bool front_ok, const BackendTally& tally) {
  // The note is printed only when the front checks held, because a failed front leaves the tally
  // empty anyway.
  if (front_ok && tally.passed == 0) std::puts("selftest: no graphics backend works on this machine");
  // Every condition must hold. For example, one pass and one failure gives false and exit code 1,
  // and so does zero passes with zero failures.
  const bool passed = front_ok && tally.passed > 0 && tally.failed == 0;
  std::printf("%s\n", passed ? "SELFTEST OK" : "SELFTEST FAIL");
  std::fflush(stdout);
  return passed ? 0 : 1;
}

}  // namespace qm
