// The catalogue generator's reader and hash. The tool is a build-time program,
// not part of any library the tests link, so its sources are compiled in here.
#include "tools/catalog_gen/catalog_source.cpp"
#include "tools/catalog_gen/sha256.cpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qm::catalog_source_test {
namespace {

// One entry of twelve lines; `lines` replaces the first lines (English first).
std::string entry(std::vector<std::string> lines) {
  std::string out;
  for (int c = 0; c < CATALOG_SOURCE_LANGUAGES; ++c) {
    std::string code(CATALOG_SOURCE_CODES[size_t(c)]);
    out += size_t(c) < lines.size() ? lines[size_t(c)] : code + " \"\"";
    out += '\n';
  }
  return out;
}

TEST(CatalogSource, LabelIdsAreTheDigestsFirstBytes) {
  // Lengths around the padding boundary of one block.
  struct Case {
    size_t length;
    const char* id;  // printf '%*s' N '' | tr ' ' x | sha256sum
  };
  const Case cases[] = {{55, "d5e285683cd4efc0"}, {56, "04c26261370ee754"}, {63, "75220b47218278e6"}, {64, "7ce100971f64e700"}};
  for (const Case& c : cases) EXPECT_EQ(sha256_label_id(std::string(c.length, 'x')), c.id) << c.length;
}

TEST(CatalogSource, ReadsEntriesSortedWithEscapesDecoded) {
  const std::string text = "# a comment\n\n" +
                           entry({"en \"b \\\"quoted\\\" \\\\ line\\n\"", "tr \"\"", "ru \"б\""}) + "\n# between\n" +
                           entry({"en \"a\""}) + "\n" + entry({"en \"B\""});  // no line feed at the end is fine too
  std::vector<CatalogSourceEntry> entries;
  std::string err;
  ASSERT_TRUE(catalog_source_parse(text.substr(0, text.size() - 1), &entries, &err)) << err;
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].texts[0], "B");  // byte order: upper case first
  EXPECT_EQ(entries[1].texts[0], "a");
  EXPECT_EQ(entries[2].texts[0], "b \"quoted\" \\ line\n");
  EXPECT_EQ(entries[2].texts[1], "");
  EXPECT_EQ(entries[2].texts[2], "б");
  EXPECT_EQ(entries[2].line, 3);
  EXPECT_EQ(entries[1].line, 17);
}

TEST(CatalogSource, RejectsBadInputWithItsLine) {
  struct Case {
    std::string text;
    std::string error_start;
  };
  const std::string ok = entry({"en \"key\""});
  const Case cases[] = {
      {"hello\n", "line 1: expected an entry's first line"},
      {entry({"en \"key\"", "ru \"x\""}), "line 2: expected the tr line of the entry that begins at line 1"},
      {"en \"key\"\ntr \"\"\n", "line 1: the file ends before this entry's ru line"},
      {ok + ok, "line 13: an entry must be followed by a blank line"},
      {"\n" + entry({"en \"key\"", "tr \"x\"\r"}), "line 3: carriage return"},
      {"# comment\r\n", "line 1: carriage return"},
      {entry({"en \"a\tb\""}), "line 1: control character"},
      {entry({"en \"a\\tb\""}), "line 1: unknown escape"},
      {entry({"en \"a\\\""}), "line 1: the closing quote is missing"},
      {entry({"en \"a\" b\""}), "line 1: the line goes on after the closing quote"},
      {entry({"en key"}), "line 1: the text must be in double quotes"},
      {entry({"en  \"key\""}), "line 1: the text must be in double quotes"},
      {entry({"en \"\""}), "line 1: the English key is empty"},
      {entry({"en \"\xC3\x28\""}), "line 1: the text is not valid UTF-8"},
      {entry({"en \"\xED\xA0\x80\""}), "line 1: the text is not valid UTF-8"},  // a surrogate
      {entry({"en \"\xC0\xAF\""}), "line 1: the text is not valid UTF-8"},      // overlong
      {ok + "\n" + entry({"en \"other\""}) + "\n" + ok, "line 27: this key is already the key of the entry at line 1"},
      {entry({"en \"%d of %s\"", "tr \"%s / %d\""}), "line 2: the tr translation does not fit its key"},
      {entry({"en \"%d left\"", "tr \"%d kaldı %\""}), "line 2: the tr translation does not fit its key"},
      {entry({"en \"{0} and {1}\"", "tr \"{0} ve\""}), "line 2: the tr translation does not fit its key"},
      {entry({"en \"{0} and {1}\"", "tr \"{1} ve {0} {x}\""}), "line 2: the tr translation does not fit its key"},
  };
  for (const Case& c : cases) {
    std::vector<CatalogSourceEntry> entries = {CatalogSourceEntry{}};
    std::string err;
    EXPECT_FALSE(catalog_source_parse(c.text, &entries, &err)) << c.text;
    EXPECT_EQ(err.substr(0, c.error_start.size()), c.error_start) << c.text;
    EXPECT_EQ(err.find('\n'), std::string::npos) << err;
    EXPECT_EQ(entries.size(), 1u) << "output touched on failure";
  }
}

TEST(CatalogSource, TranslationFit) {
  struct Case {
    const char* key;
    const char* translation;
    bool fits;
  };
  const Case cases[] = {
      {"%d seconds left", "Noch %d Sek.", true},
      {"%s and %s", "%s et %s", true},
      {"%d of %s", "%s / %d", false},      // printf has no positions: order counts
      {"%.1f cm", "%.2f cm", false},
      {"total %3d%%", "gesamt %3d%%", true},
      {"total %3d%%", "gesamt %3d", false},
      {"Sync: %d%%", "Sync : %d %", false},  // a stray "%" would be read as a conversion
      {"under 100% (no effect)", "unter 100 % (keine Wirkung)", true},  // no format: "%" is a plain sign
      {"Round {0}: you are {1} ({2})", "Runde {0}: ({2}) du bist {1}", true},  // placeholders may move
      {"Round {0}: {1}", "Runde {0}", false},
      {"Round {0}: {1}", "Runde {0}: {1} {1}", false},
      {"Round {0}: {1}", "Runde {0}: {1} {", false},
      {"Buy menu", "Kaufmenü {0}", false},
      {"Buy menu", "Menü {", true},  // outside templates a brace is plain text
  };
  for (const Case& c : cases) {
    std::string why;
    EXPECT_EQ(catalog_translation_fits(c.key, c.translation, &why), c.fits) << c.key << " / " << c.translation;
  }
}

}  // namespace
}  // namespace qm::catalog_source_test
