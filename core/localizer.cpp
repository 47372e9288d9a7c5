#include "core/localizer.h"

#include <cstring>

#include "core/catalog.h"

namespace qm {

namespace {

constexpr std::string_view LANGUAGE_CODES[CATALOG_LANGUAGES] = {
    "", "tr", "ru", "de", "fr", "it", "es-ES", "pt-PT", "es-MX", "pl", "ro", "pt-BR"};

constexpr std::size_t NOT_FOUND = CATALOG_ROWS;

// Lower-bound search over the sorted keys: at most 10 comparisons for 699
// rows and one more to confirm.
std::size_t catalog_find(const char* text) {
  std::size_t first = 0;
  std::size_t count = CATALOG_ROWS;
  while (count != 0) {
    std::size_t half = count / 2;
    if (std::strcmp(CATALOG[first + half][0], text) < 0) {
      first += half + 1;
      count -= half + 1;
    } else {
      count = half;
    }
  }
  if (first < CATALOG_ROWS && std::strcmp(CATALOG[first][0], text) == 0) return first;
  return NOT_FOUND;
}

int column_of(const Localizer& loc) {
  return loc.language > 0 && loc.language < CATALOG_LANGUAGES ? loc.language : 0;
}

}  // namespace

Localizer::Localizer(std::string_view code) {
  for (int c = 1; c < CATALOG_LANGUAGES; ++c) {
    if (code == LANGUAGE_CODES[c]) {
      language = c;
      return;
    }
  }
}

const char* Localizer::operator()(const char* text) const {
  if (text == nullptr) return "";
  int column = column_of(*this);
  if (column == 0) return text;
  std::size_t row = catalog_find(text);
  return row == NOT_FOUND ? text : CATALOG[row][column];
}

const char* Localizer::label(const char* text) const {
  if (text == nullptr) return "";
  int column = column_of(*this);
  std::size_t row = catalog_find(text);
  if (row != NOT_FOUND) return CATALOG[row][CATALOG_LANGUAGES + column];
  if (column == 0) return text;
  // A translation that operator() handed out: only its very address counts,
  // so a copy of the same characters is not taken for it.
  for (std::size_t r = 0; r < CATALOG_ROWS; ++r) {
    if (CATALOG[r][column] == text) return CATALOG[r][CATALOG_LANGUAGES + column];
  }
  return text;
}

bool localizer_code_known(std::string_view code) {
  if (code == "en") return true;
  for (int32_t i = 1; i < CATALOG_LANGUAGES; ++i) {
    if (code == LANGUAGE_CODES[i]) return true;
  }
  return false;
}

}  // namespace qm
