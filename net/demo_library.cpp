#include "net/demo_library.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "core/text.h"

namespace qm {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view EXTENSION = ".qmdemo";
constexpr std::string_view AUTO_PREFIX = "auto_";
constexpr size_t STEM_MAP_MAX = 32;
constexpr size_t NAME_MAX_BYTES = 48;
constexpr size_t PATH_NAME_MAX = 128;
constexpr uint64_t NS_PER_SECOND = 1000000000ull;
constexpr uint64_t HOUR_NS = 3600ull * NS_PER_SECOND;

bool safe_byte(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

bool all_safe(std::string_view text) { return std::all_of(text.begin(), text.end(), safe_byte); }

bool date_byte(char c) { return (c >= '0' && c <= '9') || c == '-' || c == '_'; }

// Days since 1970-01-01 to a proleptic Gregorian date.
void civil_from_days(int64_t days, int64_t* year, unsigned* month, unsigned* day) {
  days += 719468;
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(days - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  *day = doy - (153 * mp + 2) / 5 + 1;
  *month = mp < 10 ? mp + 3 : mp - 9;
  *year = static_cast<int64_t>(yoe) + era * 400 + (*month <= 2 ? 1 : 0);
}

int64_t floor_div(int64_t a, int64_t b) { return a / b - ((a % b != 0 && (a < 0) != (b < 0)) ? 1 : 0); }

// The byte a "\\xNN" at word[i] stands for, or -1 where none starts there.
int escaped_byte(std::string_view word, size_t i) {
  const auto hex = [](char c) {
    return c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
  };
  if (word[i] != '\\' || i + 3 >= word.size() || word[i + 1] != 'x') return -1;
  const int high = hex(word[i + 2]);
  const int low = hex(word[i + 3]);
  return high < 0 || low < 0 ? -1 : high * 16 + low;
}

bool camera_word(std::string_view word) {
  return word == "firstperson" || word == "thirdperson" || word == "theircamera";
}

// Where a name's console text would be longer than this, the name can't be
// typed: the console's input line holds 511 bytes, "playdemos " among them.
constexpr size_t CONSOLE_NAME_MAX = 511 - 10;

// The one rule for a demo file's stem, which the list, playdemo, playdemos
// and Delete all go by: a file is listed only when it can be played and
// deleted as itself. The folder's list shows any file a player was sent,
// whatever its name holds, and Play must open the very file it shows.
// Refused are only what could reach another folder (a separator, "..") or
// cut the path short (a NUL byte), a leading dot (the bare extension, a
// hidden file) and a name too long to type: over 128 bytes, or so many of
// them written as codes in console text that the console can't hold it.
bool stem_ok(std::string_view stem) {
  constexpr std::string_view LEAVING("/\\\0", 3);
  return !stem.empty() && stem.size() <= PATH_NAME_MAX && stem.front() != '.' &&
         stem.find_first_of(LEAVING) == std::string_view::npos && stem.find("..") == std::string_view::npos &&
         demo_console_name(demo_name_of_stem(stem)).size() <= CONSOLE_NAME_MAX;
}

}  // namespace

std::string demo_folder(const std::string& user_dir) { return user_dir + "demos/"; }

std::string demo_file_stem(int64_t unix_seconds, int64_t utc_offset_seconds, std::string_view map,
                           std::string_view name, bool automatic) {
  const int64_t local = unix_seconds + utc_offset_seconds;
  const int64_t days = floor_div(local, 86400);
  const int64_t rest = local - days * 86400;
  int64_t year = 0;
  unsigned month = 0, day = 0;
  civil_from_days(days, &year, &month, &day);
  char text[64];
  std::snprintf(text, sizeof text, "%04lld-%02u-%02u_%02lld-%02lld", static_cast<long long>(year), month, day,
                static_cast<long long>(rest / 3600), static_cast<long long>(rest / 60 % 60));
  std::string stem = automatic ? std::string(AUTO_PREFIX) : std::string();
  stem += text;
  stem += '_';
  for (char c : map.substr(0, STEM_MAP_MAX)) stem += safe_byte(c) ? c : '_';
  if (!name.empty()) {
    stem += '_';
    stem += name;
  }
  return stem;
}

bool demo_name_ok(std::string_view name) {
  return !name.empty() && name.size() <= NAME_MAX_BYTES && all_safe(name);
}

std::vector<DemoEntry> demo_list(const std::string& folder) {
  std::vector<DemoEntry> out;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return out;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const fs::path& path = it->path();
    const std::string file = path.filename().string();
    if (file.size() <= EXTENSION.size() || !std::string_view(file).ends_with(EXTENSION)) continue;
    std::error_code e2;
    if (!fs::is_regular_file(path, e2) || e2) continue;  // follows links
    DemoEntry entry;
    entry.stem = file.substr(0, file.size() - EXTENSION.size());
    if (!stem_ok(entry.stem)) continue;
    const auto size = fs::file_size(path, e2);
    if (e2) continue;
    entry.size = size;
    const auto written = fs::last_write_time(path, e2);
    if (e2) continue;
    const auto system = std::chrono::file_clock::to_sys(written);
    entry.modified = std::chrono::duration_cast<std::chrono::seconds>(system.time_since_epoch()).count();
    out.push_back(std::move(entry));
  }
  std::sort(out.begin(), out.end(), [](const DemoEntry& a, const DemoEntry& b) {
    if (a.modified != b.modified) return a.modified > b.modified;
    return a.stem > b.stem;
  });
  return out;
}

DemoTitle demo_title(std::string_view stem, std::string_view map) {
  DemoTitle t;
  const bool automatic = stem.starts_with(AUTO_PREFIX);
  const std::string_view body = automatic ? stem.substr(AUTO_PREFIX.size()) : stem;
  bool dated = body.size() >= 18 && body[4] == '-' && body[7] == '-' && body[10] == '_' && body[13] == '-' &&
               body[16] == '_';
  for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9, 11, 12, 14, 15}) dated = dated && date_byte(body[i]);
  if (!dated) {
    t.name = std::string(stem);
    return t;
  }
  t.automatic = automatic;
  t.date = std::string(body.substr(0, 10)) + " " + std::string(body.substr(11, 2)) + ":" +
           std::string(body.substr(14, 2));
  const std::string_view rest = body.substr(17);
  if (!map.empty() && rest.starts_with(map) && (rest.size() == map.size() || rest[map.size()] == '_')) {
    t.map = std::string(map);
    if (rest.size() > map.size()) t.name = std::string(rest.substr(map.size() + 1));
  } else {
    t.map = std::string(rest);
  }
  return t;
}

std::string demo_path(const std::string& folder, std::string_view name) {
  if (name.size() > EXTENSION.size() && name.ends_with(EXTENSION)) name.remove_suffix(EXTENSION.size());
  if (!stem_ok(name)) return std::string();
  return folder + std::string(name) + std::string(EXTENSION);
}

std::string demo_name_of_stem(std::string_view stem) {
  return stem.ends_with(EXTENSION) ? std::string(stem) + std::string(EXTENSION) : std::string(stem);
}

std::string demo_console_name(std::string_view name) {
  // one_line marks, byte for byte, what a console line can't show. Outside
  // quotes a blank or ";" ends the word and "//" the line.
  const std::string shown = one_line(name);
  std::string out;
  bool quote = false;
  for (size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    // A "*" written so stands for itself where playdemos reads patterns.
    if (c == '"' || c == '*' || shown[i] != c) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\x%02X", static_cast<unsigned>(static_cast<unsigned char>(c)));
      out += escape;
      continue;
    }
    quote = quote || c == ' ' || c == ';' || (c == '/' && i + 1 < name.size() && name[i + 1] == '/');
    out += c;
  }
  // playdemos takes these words for its cameras; with the extension they
  // name the demo, as with any name.
  if (camera_word(out)) out += EXTENSION;
  return quote ? '"' + out + '"' : out;
}

std::string demo_name_typed(std::string_view word) {
  std::string out;
  for (size_t i = 0; i < word.size(); ++i) {
    const int byte = escaped_byte(word, i);
    if (byte >= 0) {
      out += static_cast<char>(byte);
      i += 3;
    } else {
      out += word[i];
    }
  }
  return out;
}

std::string demo_name_of(std::string_view path) {
  const size_t slash = path.find_last_of('/');
  std::string_view file = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (file.size() <= EXTENSION.size() || !file.ends_with(EXTENSION)) return std::string();
  file.remove_suffix(EXTENSION.size());
  // A name to type after playdemo: one word of the console, as recordings
  // are named.
  if (file.size() > PATH_NAME_MAX || !all_safe(file)) return std::string();
  return std::string(file);
}

int demo_prune(const std::string& folder, int keep) {
  int kept = 0;
  int removed = 0;
  for (const DemoEntry& e : demo_list(folder)) {
    if (!std::string_view(e.stem).starts_with(AUTO_PREFIX)) continue;
    if (kept < keep) {
      kept += 1;
      continue;
    }
    std::error_code ec;
    if (fs::remove(fs::path(folder + e.stem + std::string(EXTENSION)), ec) && !ec) removed += 1;
  }
  return removed;
}

bool demo_pattern_matches(std::string_view typed, std::string_view text) {
  // The pattern as bytes to match, -1 for each "*": a "\\x2A" is a star
  // byte of a name, never any run.
  std::vector<int> pattern;
  for (size_t i = 0; i < typed.size(); ++i) {
    const int byte = escaped_byte(typed, i);
    if (byte >= 0) {
      pattern.push_back(byte);
      i += 3;
    } else {
      pattern.push_back(typed[i] == '*' ? -1 : static_cast<unsigned char>(typed[i]));
    }
  }
  size_t p = 0, t = 0;
  size_t star = std::string_view::npos, resume = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == -1) {
      star = p++;
      resume = t;
    } else if (p < pattern.size() && pattern[p] == static_cast<unsigned char>(text[t])) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == -1) ++p;
  return p == pattern.size();
}

std::vector<std::string> demo_queue_names(const std::vector<std::string>& arguments,
                                          const std::vector<std::string>& available,
                                          std::vector<std::string>* missing, std::vector<int>* views) {
  std::vector<std::string> sorted = available;
  std::sort(sorted.begin(), sorted.end());
  if (missing != nullptr) missing->clear();
  if (views != nullptr) views->clear();
  std::vector<std::string> out;
  int view = -1;
  for (const std::string& argument : arguments) {
    if (argument == "firstperson") {  // as typed: "\\x66irstperson" names a demo
      view = 1;
    } else if (argument == "thirdperson") {
      view = 2;
    } else if (argument == "theircamera") {
      view = -1;
    } else {
      std::string_view pattern = argument;
      if (pattern.size() > EXTENSION.size() && pattern.ends_with(EXTENSION)) pattern.remove_suffix(EXTENSION.size());
      bool any = false;
      for (const std::string& name : sorted) {
        if (!demo_pattern_matches(pattern, name)) continue;
        out.push_back(name);
        if (views != nullptr) views->push_back(view);
        any = true;
      }
      if (!any && missing != nullptr) missing->push_back(argument);
    }
  }
  return out;
}

int demo_queue_step(DemoQueue& queue, bool current_over, uint64_t now_ns, float gap_seconds) {
  if (!current_over) {
    queue.waiting = false;
    return DEMO_QUEUE_PLAYING;
  }
  if (queue.next >= queue.names.size()) {
    queue.waiting = false;
    return DEMO_QUEUE_FINISHED;
  }
  if (!queue.waiting) {
    queue.waiting = true;
    queue.since_ns = now_ns;
  }
  const double gap = std::max(static_cast<double>(gap_seconds), 0.0) * 1e9;
  const uint64_t wait = std::isfinite(gap) && gap < 1.8e19 ? static_cast<uint64_t>(gap) : UINT64_MAX;
  if (now_ns - queue.since_ns < wait) return DEMO_QUEUE_PLAYING;
  queue.waiting = false;
  return DEMO_QUEUE_NEXT;
}

std::string demo_queue_time(uint64_t ns) {
  const unsigned long long s = ns / NS_PER_SECOND;
  char text[48];
  if (ns < HOUR_NS) {
    std::snprintf(text, sizeof text, "%llu:%02llu", s / 60, s % 60);
  } else {
    std::snprintf(text, sizeof text, "%llu:%02llu:%02llu", s / 3600, s / 60 % 60, s % 60);
  }
  return text;
}

}  // namespace qm
