/*
 * Turns weathers and times of day into words and back. weather_from_name reads one word. The two
 * list readers split text with for_each_word and OR one bit per word into a byte set.
 * weather_set_names writes a set back as words in weather order.
 */
#include "core/weather.h"

namespace qm {

namespace {

constexpr const char* WEATHER_NAMES[WEATHER_COUNT] = {"summer", "wind", "winter", "rain"};

// Calls word(part) for each space-separated part; stops at the first false.
template <typename Fn>
bool for_each_word(std::string_view text, Fn word) {
  // Runs of spaces are skipped, so "  rain  wind " calls word twice, and empty or all-space text
  // calls it never and returns true.
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] == ' ') {
      ++i;
      continue;
    }
    size_t end = text.find(' ', i);
    if (end == std::string_view::npos) end = text.size();
    if (!word(text.substr(i, end - i))) return false;
    i = end;
  }
  return true;
}

}  // namespace

const char* weather_name(Weather weather) {
  // The byte is read as unsigned, so any value past 3 gives "?" instead of reading beyond the
  // table.
  const unsigned w = weather;
  return w < WEATHER_COUNT ? WEATHER_NAMES[w] : "?";
}

bool weather_from_name(std::string_view name, Weather* out) {
  if (name == "summer") {
    *out = WEATHER_SUMMER;
  } else if (name == "wind") {
    *out = WEATHER_WIND;
  } else if (name == "winter" || name == "snow") {
    *out = WEATHER_WINTER;
  } else if (name == "rain") {
    *out = WEATHER_RAIN;
  } else {
    return false;
  }
  return true;
}

bool weather_set_from_list(std::string_view words, uint8_t* out) {
  uint8_t set = 0;
  const bool known = for_each_word(words, [&set](std::string_view word) {
    Weather w;
    if (!weather_from_name(word, &w)) return false;
    // A repeated word sets the same bit again: "rain wind rain" gives 8 | 2 = 10.
    set = static_cast<uint8_t>(set | (1u << w));
    return true;
  });
  if (!known) return false;
  *out = set;
  return set != 0;
}

bool time_set_from_list(std::string_view words, uint8_t* out) {
  uint8_t set = 0;
  const bool known = for_each_word(words, [&set](std::string_view word) {
    if (word == "day") {
      set = static_cast<uint8_t>(set | TIME_DAY);
    } else if (word == "night") {
      set = static_cast<uint8_t>(set | TIME_NIGHT);
    } else {
      return false;
    }
    return true;
  });
  if (!known) return false;
  *out = set;
  return set != 0;
}

std::string weather_set_names(uint8_t set) {
  std::string out;
  for (int w = 0; w < WEATHER_COUNT; ++w) {
    // Bits 4 to 7 name no weather and are skipped, so 255 gives all four names.
    if ((set & (1u << w)) == 0) continue;
    if (!out.empty()) out += ' ';
    out += WEATHER_NAMES[w];
  }
  return out;
}

}  // namespace qm
