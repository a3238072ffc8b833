#pragma once
// Every engine test works in a fresh temporary directory, because the engine
// reads and writes its files relative to the working directory.
#include <gtest/gtest.h>

#include <string>

namespace test_support {

// Creates a fresh directory, makes it the working directory, and on
// destruction goes back and removes it with everything inside.
class temp_dir {
public:
    temp_dir();
    ~temp_dir();
    temp_dir(const temp_dir&) = delete;
    temp_dir& operator=(const temp_dir&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
    std::string previous_;
};

// Writes a whole file (binary), creating parent folders.
void write_file(const std::string& path, const std::string& bytes);
// Reads a whole file; empty when it does not exist.
std::string read_file_text(const std::string& path);
bool file_exists(const std::string& path);

// A fixture whose every test runs in its own temp_dir.
class in_temp_dir : public ::testing::Test {
protected:
    temp_dir dir_;
};

}  // namespace test_support
