#pragma once
// The records whose level is as much a part of them as their text: the
// program's entry, pass, event readers and launch. A record that keeps its
// text at another level passes or drops out under a log.ini threshold that
// support staff set, so every whole run checks the levels of all such
// records it wrote.
#include "tests/runs/program_log.h"

#include <string>
#include <vector>

namespace nvrun {

// Fails the running test for every record of `records` whose text is one of
// the fixed records (the whole text, or its fixed beginning where the rest
// is a value) and whose level name is another; returns how many of the
// records were fixed ones.
size_t ExpectFixedLevels(const std::vector<LogLine>& records);

}  // namespace nvrun
