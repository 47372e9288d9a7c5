// Where the tests find the repository's files (maps, goldens, corpora).
// No source path is compiled into the tests, so a fresh clone still hits the
// compiler cache; the build writes the path beside the test binary instead.
#pragma once

#include <string>
#include <vector>

namespace qm {

// The repository root of the build this test binary came from, without a
// trailing slash. Aborts with one line when the build folder lacks the note.
const std::string& test_source_dir();

// The rows of a tab-separated table under the repository root, each row its
// cells; blank lines and '#' lines are passed over, and a row ending in a tab
// keeps its empty last cell. Empty where the file can't be read.
std::vector<std::vector<std::string>> test_tsv_rows(const std::string& relative_path);

}  // namespace qm
