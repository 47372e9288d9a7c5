#include "core/loc_messages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qm::loc_messages_test {
namespace {

// A template's translation with the values put in, built from the catalogue,
// so the expectations hold whatever the translators write.
std::string fill(Localizer loc, const char* key, const std::vector<std::string>& values) {
  std::string text = loc(key);
  for (std::size_t k = 0; k < values.size(); ++k) {
    const std::string placeholder = "{" + std::to_string(k) + "}";
    std::size_t at = text.find(placeholder);
    if (at != std::string::npos) text.replace(at, placeholder.size(), values[k]);
  }
  return text;
}

TEST(LocMessages, EveryTemplateAndMenuTextIsACatalogueKey) {
  const Localizer english;
  std::vector<const char*> keys = {"Round pay: {0}", "The server ended the game.",
                                   "Connecting to a local test server...",
                                   "Could not connect. Check your connection and try again."};
  for (const NoticePattern& p : PATTERNS) keys.push_back(p.text);
  for (const ConnectionWording& w : CONNECTION_WORDINGS) keys.push_back(w.menu_text);
  // label() of a text that is no key returns the text itself.
  for (const char* key : keys) EXPECT_NE(english.label(key), key) << key;
}

TEST(LocMessages, SystemLinesWithValues) {
  struct Case {
    const char* language;
    const char* line;
    const char* expected;
  };
  const Case cases[] = {
      // Counted items put the count after the word, except in Turkish.
      {"de", "You bought 2 Smoke bomb, Medicine ($60): $40 left",
       "Gekauft: Rauchbombe × 2, Medizin ($60): $40 übrig"},
      {"tr", "You bought 2 Smoke bomb, Medicine ($60): $40 left", "Satın aldın: 2 Sis bombası, İlaç ($60). Kalan: $40"},
      {"de", "You bought 12 Smoke bomb ($240): $0 left", "Gekauft: Rauchbombe × 12 ($240): $0 übrig"},
      // Unknown words stay; digits alone are no count.
      {"de", "You bought 2 Gizmo, 7 ($60): $40 left", "Gekauft: Gizmo × 2, 7 ($60): $40 übrig"},
      {"ru", "You bought 3 Thing ($1): $2 left", "Куплено: Thing × 3 ($1). Осталось: $2"},
      // The value runs to the last " ($", so an item may hold one.
      {"de", "You bought Medicine ($5) pack ($60): $40 left", "Gekauft: Medicine ($5) pack ($60): $40 übrig"},
      {"de", "You are a Troll from the next round", "Ab der nächsten Runde bist du ein Troll"},
      {"de", "Round pay: +$20 for staying alive, +$20 while the Trolls hold (1 win)",
       "Rundenvergütung: +$20 fürs Überleben, +$20 für die Führung der Trolle (1 Sieg)"},
      {"de", "Round pay: +$20 for staying alive", "Rundenvergütung: +$20 fürs Überleben"},
      // Parts joined by "; " are translated one by one; the separators stay.
      {"de", "You are a Troll from the next round; Buy menu; no such text",
       "Ab der nächsten Runde bist du ein Troll; Kaufmenü; no such text"},
      {"de", "; Buy menu; ", "; Kaufmenü; "},
      // A whole key; a line that is neither a template nor a key.
      {"de", "Buy menu", "Kaufmenü"},
      {"de", "Something the server made up", "Something the server made up"},
      // A value is never empty: this is no buying line, and no key either.
      {"de", "You bought  ($60): $40 left", "You bought  ($60): $40 left"},
      {"de", "You bought 2 Smoke bomb ($): $40 left", "You bought 2 Smoke bomb ($): $40 left"},
      {"de", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(localise_system_message(Localizer(c.language), c.line), c.expected) << c.language << ": " << c.line;
  }
}

TEST(LocMessages, EnglishLinesComeBackUnchanged) {
  const char* lines[] = {"You bought 2 Smoke bomb, Medicine ($60): $40 left", "Round pay: +$20 for staying alive",
                         "a; b", "Buy menu", ""};
  for (const char* line : lines) EXPECT_EQ(localise_system_message(Localizer("en"), line), line);
}

TEST(LocMessages, TemplatesFromTheCatalogue) {
  // Wordings whose translations are still to come: the result follows the
  // catalogue in any language.
  for (const char* code : {"fr", "pl", "pt-BR"}) {
    const Localizer loc(code);
    EXPECT_EQ(localise_system_message(loc, "You died: Bob's friend's stick"),
              fill(loc, "You died: {0}'s stick", {"Bob's friend"}));
    EXPECT_EQ(localise_system_message(loc, "QM-ITEM-09 Buy time is over: you can buy for the first 20 s after you spawn"),
              fill(loc, "QM-ITEM-09 Buy time is over: you can buy for the first {0} s after you spawn", {"20"}));
    EXPECT_EQ(localise_system_message(loc, "QM-ITEM-02 Smoke bomb is for the Trolls only"),
              fill(loc, "QM-ITEM-02 {0} is for the {1} only", {loc("Smoke bomb"), loc("Trolls")}));
    EXPECT_EQ(localise_system_message(loc, "Round 3: you are a Troll (team Moss)"),
              fill(loc, "Round {0}: you are {1} ({2})", {"3", loc("a Troll"), "team Moss"}));
  }
}

TEST(LocMessages, DeeplyNestedRoundPayStaysBounded) {
  // A hostile line can nest "Round pay: " without end; past a few levels the
  // rest is taken as one text rather than recursing.
  std::string line;
  for (int i = 0; i < 20000; ++i) line += "Round pay: ";
  line += "+$20 for staying alive";
  const std::string out = localise_system_message(Localizer("de"), line);
  // The first levels are translated; what lies past them is handed on as one
  // text, so its own translation may touch only its start, never its length.
  std::string prefix;
  for (int i = 0; i < 8; ++i) prefix += "Rundenverg\xC3\xBCtung: ";
  ASSERT_EQ(out.compare(0, prefix.size(), prefix), 0);
  const std::string tail = "Round pay: +$20 for staying alive";
  ASSERT_GE(out.size(), tail.size());
  EXPECT_EQ(out.compare(out.size() - tail.size(), tail.size(), tail), 0);
  EXPECT_LT(out.size(), line.size() + 256);
}

TEST(LocMessages, ConnectionLines) {
  const Localizer english;
  EXPECT_EQ(localise_connection_message(english, "connect: on Moss, map x"), "on Moss, map x");
  EXPECT_EQ(localise_connection_message(english, "connecting to 1.2.3.4..."), "connecting to 1.2.3.4...");
  EXPECT_EQ(localise_connection_message(english, "connect: "), "");
  EXPECT_EQ(localise_connection_message(english, ""), "");

  const char* could_not = "Could not connect. Check your connection and try again.";
  for (const char* code : {"de", "tr", "pt-BR"}) {
    const Localizer loc(code);
    struct Case {
      const char* line;
      std::string expected;
    };
    const Case cases[] = {
        {"on Moss, map x", fill(loc, "Connected to {0}, map {1}", {"Moss", "x"})},
        {"connect: on Moss, map x", fill(loc, "Connected to {0}, map {1}", {"Moss", "x"})},
        {"connecting to 10.0.0.1:27100...", fill(loc, "Connecting to {0}...", {"10.0.0.1:27100"})},
        {"Joining Moss...", fill(loc, "Joining {0}...", {"Moss"})},
        {"asking for a connect token for Moss...", fill(loc, "Requesting a connection token for {0}...", {"Moss"})},
        {"QM-NET-10 map \"x\" is not installed",
         std::string("QM-NET-10 ") + loc("This map is not installed. Update Quellmar.")},
        {"connect: QM-NET-09", std::string("QM-NET-09 ") + loc("The server is full. Try another server.")},
        {"QM-NET-03", std::string("QM-NET-03 ") + loc("The server requires a newer game version. Update Quellmar.")},
        // Short lines and unknown codes fall back to the general failure.
        {"QM-NET-0", loc(could_not)},
        {"123456789012345678901234", loc(could_not)},
        {"the server ended the game", loc("The server ended the game.")},
        {"the server ended the game: kicked", loc("The server ended the game.")},
        {"QM-NET-05 connecting with the game's own token", loc("Connecting to a local test server...")},
        {"QM-NET-99 something else went wrong here", loc(could_not)},
        // A status template needs a value.
        {"connecting to ...", loc(could_not)},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(localise_connection_message(loc, c.line), c.expected) << code << ": " << c.line;
  }
}

}  // namespace
}  // namespace qm::loc_messages_test
