#include "core/localizer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "core/catalog.h"

namespace qm::localizer_test {
namespace {

bool is_key(const char* text) {
  for (std::size_t r = 0; r < CATALOG_ROWS; ++r) {
    if (std::strcmp(CATALOG[r][0], text) == 0) return true;
  }
  return false;
}

TEST(LocalizerLanguage, CodesPickTheirColumnAndAnythingElseIsEnglish) {
  struct Case {
    const char* code;
    int32_t language;
  };
  const Case cases[] = {
      {"tr", 1}, {"ru", 2}, {"de", 3}, {"fr", 4}, {"it", 5}, {"es-ES", 6}, {"pt-PT", 7}, {"es-MX", 8},
      {"pl", 9}, {"ro", 10}, {"pt-BR", 11}, {"en", 0}, {"", 0}, {"pt", 0}, {"es", 0}, {"DE", 0},
      {"de-DE", 0}, {"pt-br", 0}, {"de ", 0}, {"xx", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(Localizer(c.code).language, c.language) << '"' << c.code << '"';
  EXPECT_EQ(Localizer().language, 0);
}

TEST(LocalizerLookup, TranslatesKeysAndHandsBackEverythingElse) {
  const Localizer german("de");
  EXPECT_STREQ(german("Buy menu"), "Kaufmenü");
  EXPECT_STREQ(german("%d seconds left"), "Noch %d Sek.");

  // Near misses are not keys: the very argument comes back.
  const char* misses[] = {"Buy menu ", "buy menu", "Buy men", "Buy menuu", "", "\xff", "zzzz not a key"};
  for (const char* text : misses) EXPECT_EQ(german(text), text) << '"' << text << '"';

  // English never searches: keys and non-keys alike come back as given.
  const Localizer english;
  const std::string copy = "Buy menu";
  EXPECT_EQ(english(copy.c_str()), copy.c_str());
  EXPECT_EQ(english(misses[0]), misses[0]);

  EXPECT_STREQ(german(nullptr), "");
  EXPECT_STREQ(english(nullptr), "");
  EXPECT_STREQ(german.label(nullptr), "");
  EXPECT_STREQ(english.label(nullptr), "");
}

TEST(LocalizerLookup, FindsEveryRowInEveryLanguage) {
  // Each key is looked up through a copy, so only its characters can find the
  // row; the label is checked because it differs from row to row even where
  // the translation is still the English text.
  for (int32_t language = 0; language < CATALOG_LANGUAGES; ++language) {
    Localizer loc;
    loc.language = language;
    for (std::size_t r = 0; r < CATALOG_ROWS; ++r) {
      const std::string copy = CATALOG[r][0];
      const char* expected = language == 0 ? copy.c_str() : CATALOG[r][language];
      ASSERT_EQ(loc(copy.c_str()), expected) << "row " << r << " language " << language;
      ASSERT_EQ(loc.label(copy.c_str()), CATALOG[r][CATALOG_LANGUAGES + language]) << "row " << r;
    }
  }
}

TEST(LocalizerLookup, TheRowsGivenInFull) {
  const char* codes[] = {"en", "tr", "ru", "de", "fr", "it", "es-ES", "pt-PT", "es-MX", "pl", "ro", "pt-BR"};
  const char* buy_menu[] = {"Buy menu",       "Satın alma menüsü", "Меню покупки",       "Kaufmenü",
                            "Menu d'achat",   "Menu acquisti",     "Menú de compra",     "Menu de compra",
                            "Menú de compra", "Menu zakupu",       "Meniu de cumpărare", "Menu de compra"};
  const char* bought[] = {"You bought {0} (${1}): ${2} left",
                          "Satın aldın: {0} (${1}). Kalan: ${2}",
                          "Куплено: {0} (${1}). Осталось: ${2}",
                          "Gekauft: {0} (${1}): ${2} übrig",
                          "Vous avez acheté {0} (${1}) : il reste ${2}",
                          "Hai acquistato {0} (${1}): restano ${2}",
                          "Has comprado {0} (${1}): te quedan ${2}",
                          "Compraste {0} (${1}): restam ${2}",
                          "Compraste {0} (${1}): te quedan ${2}",
                          "Zakup: {0} (${1}). Pozostało: ${2}",
                          "Ai cumpărat: {0} (${1}). Mai ai ${2}",
                          "Você comprou {0} (${1}): restam ${2}"};
  for (int c = 0; c < CATALOG_LANGUAGES; ++c) {
    const Localizer loc(codes[c]);
    ASSERT_EQ(loc.language, c);
    EXPECT_STREQ(loc("Buy menu"), buy_menu[c]) << codes[c];
    EXPECT_STREQ(loc("You bought {0} (${1}): ${2} left"), bought[c]) << codes[c];
    EXPECT_EQ(std::string(loc.label("Buy menu")), std::string(buy_menu[c]) + "###loc_edfff2ac3339a732")
        << codes[c];
  }
}

TEST(LocalizerLabel, ThePointerRule) {
  const Localizer german("de");
  EXPECT_STREQ(Localizer().label("Buy menu"), "Buy menu###loc_edfff2ac3339a732");
  EXPECT_STREQ(german.label("Buy menu"), "Kaufmenü###loc_edfff2ac3339a732");

  // The pointer operator() returned leads back to its row...
  const char* shown = german("Buy menu");
  EXPECT_STREQ(german.label(shown), "Kaufmenü###loc_edfff2ac3339a732");
  // ...an equal copy of the translation does not.
  const std::string copy = shown;
  EXPECT_EQ(german.label(copy.c_str()), copy.c_str());
  // And a translation is only known in its own column.
  EXPECT_EQ(Localizer("fr").label(shown), shown);
  EXPECT_EQ(Localizer().label(shown), shown);

  const char* no_key = "Certainly not in the catalogue";
  for (int32_t language = 0; language < CATALOG_LANGUAGES; ++language) {
    Localizer loc;
    loc.language = language;
    EXPECT_EQ(loc.label(no_key), no_key) << language;
  }
}

TEST(LocalizerLabel, EveryTranslationPointerLeadsBackToItsRow) {
  // Untranslated cells share the key's text; translated ones have their own
  // address. Either way label() of what operator() returned is the row's label,
  // unless the translation happens to spell another row's key.
  for (int32_t language = 1; language < CATALOG_LANGUAGES; ++language) {
    Localizer loc;
    loc.language = language;
    for (std::size_t r = 0; r < CATALOG_ROWS; ++r) {
      const char* shown = loc(CATALOG[r][0]);
      ASSERT_EQ(shown, CATALOG[r][language]);
      if (shown != CATALOG[r][0] && is_key(shown)) continue;
      EXPECT_EQ(loc.label(shown), CATALOG[r][CATALOG_LANGUAGES + language]) << CATALOG[r][0] << " / " << language;
    }
  }
}

TEST(LocalizerLabel, IdsAreTheFirstEightBytesOfTheKeysSha256) {
  // Expected ids from `printf '%s' KEY | sha256sum | cut -c1-16`: short keys,
  // a key past one hash block, one with a line break, UTF-8 and quotes.
  struct Case {
    const char* key;
    const char* id;
  };
  const Case cases[] = {
      {"Buy menu", "edfff2ac3339a732"},
      {"   (running)", "e31f15b8372b1a73"},
      {"One full turn (360°): %.1f cm of mouse at 400 DPI, %.1f at 800, %.1f at 1600.", "5e1ed8ae138acc21"},
      {"A key to hide and show it: Keyboard > Game > \"Crosshair on / off\".", "96b7e9795e2c13e2"},
      {"pos %.2f %.2f %.2f\nvel %.2f %.2f %.2f\nground %d  %s%s  stamina %.0f ms", "31c6985eb7233379"},
      {"Quellmar couldn't start. The reason (a QM-BOOT / QM-REN code) is in\n", "9c37e687bbd7b330"},
      {"QM-NAME-01 the name \"{0}\" {1}: you stay {2}", "ca9e53499491e793"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(std::string(Localizer().label(c.key)), std::string(c.key) + "###loc_" + c.id) << c.key;
  }
}

// Placeholders and printf conversions, read here independently of the
// generator's own checks.
std::vector<std::string> matches(const std::regex& re, const char* text) {
  std::vector<std::string> found;
  std::string s = text;
  for (auto it = std::sregex_iterator(s.begin(), s.end(), re); it != std::sregex_iterator(); ++it) {
    found.push_back(it->str());
  }
  return found;
}

TEST(Catalog, RowsAreSortedCompleteAndLabelled) {
  const std::regex id_re("^[0-9a-f]{16}$");
  for (std::size_t r = 0; r < CATALOG_ROWS; ++r) {
    for (int f = 0; f < CATALOG_FIELDS; ++f) ASSERT_NE(CATALOG[r][f], nullptr) << r << ' ' << f;
    ASSERT_GT(std::strlen(CATALOG[r][0]), 0u) << r;
    if (r > 0) {
      EXPECT_LT(std::strcmp(CATALOG[r - 1][0], CATALOG[r][0]), 0) << CATALOG[r][0];
    }

    const std::string english_label = CATALOG[r][CATALOG_LANGUAGES];
    const std::size_t cut = english_label.size() - 16;
    ASSERT_GT(english_label.size(), 16u + 7u);
    const std::string id = english_label.substr(cut);
    EXPECT_TRUE(std::regex_match(id, id_re)) << english_label;
    for (int c = 0; c < CATALOG_LANGUAGES; ++c) {
      const char* text = c == 0 ? CATALOG[r][0] : CATALOG[r][c];
      EXPECT_EQ(std::string(CATALOG[r][CATALOG_LANGUAGES + c]), std::string(text) + "###loc_" + id)
          << CATALOG[r][0] << " column " << c;
    }
  }
}

// A key named by a Latin capital that has a Cyrillic twin (B and В, C and С)
// reads as a Russian letter, or a word, when a Russian word follows it after
// a blank: "B покупка" says "В покупка". The key then carries a colon, as the
// rows that name it in a sentence do ("Купить сейчас: B").
TEST(Catalog, RussianRowsLetAKeyReadAsAKey) {
  const int russian = Localizer("ru").language;
  const std::string twins = "ABCEHKMOPTX";
  for (std::size_t r = 0; r < CATALOG_ROWS; ++r) {
    const std::string text = CATALOG[r][russian];
    for (std::size_t i = 0; i < text.size(); ++i) {
      const auto lead = static_cast<unsigned char>(i > 0 ? text[i - 1] : ' ');
      if (twins.find(text[i]) == std::string::npos || std::isalnum(lead) || lead >= 0x80) continue;
      std::size_t next = i + 1;
      while (next < text.size() && text[next] == ' ') ++next;
      // Cyrillic letters are two bytes in UTF-8, led by 0xD0 to 0xD3.
      const auto after = static_cast<unsigned char>(next < text.size() ? text[next] : 0);
      EXPECT_FALSE(next > i + 1 && after >= 0xD0 && after <= 0xD3) << text;
    }
  }
}

TEST(Catalog, TranslationsKeepTheirKeysConversionsAndPlaceholders) {
  const std::regex conversion_re(R"(%[-+ #0]*(\*|[0-9]+)?(\.(\*|[0-9]*))?(hh|ll|[hljztL])?[diouxXeEfFgGaAcspn%])");
  const std::regex placeholder_re(R"(\{[0-2]\})");
  for (std::size_t r = 0; r < CATALOG_ROWS; ++r) {
    const char* key = CATALOG[r][0];
    std::vector<std::string> key_conversions = matches(conversion_re, key);
    std::vector<std::string> key_placeholders = matches(placeholder_re, key);
    std::sort(key_placeholders.begin(), key_placeholders.end());
    bool is_format = std::any_of(key_conversions.begin(), key_conversions.end(),
                                 [](const std::string& c) { return c != "%%"; });
    for (int c = 1; c < CATALOG_LANGUAGES; ++c) {
      const char* text = CATALOG[r][c];
      if (is_format) {
        EXPECT_EQ(matches(conversion_re, text), key_conversions) << key << " / " << text;
      }
      // Placeholders are numbered, so a translation may move them.
      std::vector<std::string> placeholders = matches(placeholder_re, text);
      std::sort(placeholders.begin(), placeholders.end());
      EXPECT_EQ(placeholders, key_placeholders) << key << " / " << text;
      if (!key_placeholders.empty()) {
        EXPECT_EQ(std::count(text, text + std::strlen(text), '{'), std::ptrdiff_t(placeholders.size()))
            << "a brace in a template's translation must begin a placeholder: " << text;
      }
    }
  }
}

}  // namespace
}  // namespace qm::localizer_test
