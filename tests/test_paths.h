// Where the tests find the repository's files (maps, goldens, corpora).
// No source path is compiled into the tests, so a fresh clone still hits the
// compiler cache; the build writes the path beside the test binary instead.
#pragma once

#include <string>

namespace qm {

// The repository root of the build this test binary came from, without a
// trailing slash. Aborts with one line when the build folder lacks the note.
const std::string& test_source_dir();

}  // namespace qm
