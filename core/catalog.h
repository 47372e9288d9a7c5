// The translation catalogue: every English text the game shows, its eleven
// translations and its twelve widget labels, as one constant table. The build
// generates the table from core/catalog.txt; see core/localizer.h for lookups.
#pragma once

#include <cstddef>

namespace qm {

inline constexpr std::size_t CATALOG_ROWS = 724;
inline constexpr int CATALOG_LANGUAGES = 12;  // column 0 English, 1 to 11 translations
inline constexpr int CATALOG_FIELDS = 2 * CATALOG_LANGUAGES;

// Field 0 is the English key, fields 1 to 11 its translations (the English
// text where none exists yet), field 12 + c the label of column c: that
// column's text, "###loc_" and 16 hex digits of the key's SHA-256, the same id
// in every column. Rows are sorted by key in strcmp order with no key twice;
// the lookups rely on it. No field is null, and within one column no two rows
// share a text's address, so a translation pointer leads back to its own row.
extern const char* const CATALOG[CATALOG_ROWS][CATALOG_FIELDS];

}  // namespace qm
