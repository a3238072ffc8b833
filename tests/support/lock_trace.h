#pragma once
// Reading the lock trace ".locks" of the current directory.
#include <sstream>
#include <string>

#include "tests/support/temp_dir.h"

namespace test_support {

// Lines of ".locks" with this label and step (": obtained the lock",
// ": unlocked", ...), from any thread.
inline int trace_count(const std::string& label, const std::string& step) {
    std::istringstream lines(read_file_text(".locks"));
    int count = 0;
    for (std::string line; std::getline(lines, line);)
        if (line.rfind(label + "() in thread ", 0) == 0 && line.size() > step.size() &&
            line.compare(line.size() - step.size(), step.size(), step) == 0)
            ++count;
    return count;
}

}  // namespace test_support
