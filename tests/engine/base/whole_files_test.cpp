/*
 * Checks read_file and save_file. read_file returns an allocated copy of a whole file, with its
 * size and one zero byte after it, and the caller gives the copy back with release. save_file
 * replaces a file's contents. Both return false for a missing path, a folder or a missing parent
 * folder, and create nothing.
 */
#include "engine/base/whole_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "engine/base/memory.h"
#include "tests/support/temp_dir.h"

namespace {

using WholeFiles = test_support::in_temp_dir;

TEST_F(WholeFiles, EmptyFileReadsAsOneZeroByte) {
    test_support::write_file("empty", "");
    char* data = nullptr;
    // size starts at -1 so the check below shows that read_file set it to 0.
    int32_t size = -1;
    ASSERT_TRUE(read_file("empty", &data, &size));
    EXPECT_EQ(size, 0);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data[0], 0);
    release(data);
}

TEST_F(WholeFiles, SaveThenReadGivesTheSameBytesAndATrailingZero) {
    // A zero, CR LF and a high byte must all come back unchanged.
    std::string bytes("a\0b\r\nc\xff", 7);
    ASSERT_TRUE(save_file("data.bin", bytes.data(), static_cast<int32_t>(bytes.size())));
    char* data = nullptr;
    int32_t size = 0;
    ASSERT_TRUE(read_file("data.bin", &data, &size));
    EXPECT_EQ(std::string(data, static_cast<size_t>(size)), bytes);
    // The added zero sits just past the file's bytes.
    EXPECT_EQ(data[size], 0);
    release(data);
}

TEST_F(WholeFiles, SaveEmptiesALongerFile) {
    test_support::write_file("f", "a much longer old content");
    ASSERT_TRUE(save_file("f", "new", 3));
    EXPECT_EQ(test_support::read_file_text("f"), "new");
}

TEST_F(WholeFiles, ReadingFailsForMissingFilesAndFolders) {
    std::filesystem::create_directory("folder");
    for (const char* path : {"missing", "folder"}) {
        char* data = nullptr;
        int32_t size = 0;
        EXPECT_FALSE(read_file(path, &data, &size)) << path;
        // On failure, data stays null.
        EXPECT_EQ(data, nullptr) << path;
    }
    EXPECT_FALSE(test_support::file_exists("missing"));
}

TEST_F(WholeFiles, SavingIntoAMissingFolderFails) {
    // Missing parent folders are not created.
    EXPECT_FALSE(save_file("no/such/folder/file", "x", 1));
    EXPECT_FALSE(test_support::file_exists("no"));
}

TEST_F(WholeFiles, SavingOverAFolderFails) {
    std::filesystem::create_directory("folder");
    EXPECT_FALSE(save_file("folder", "x", 1));
}

}  // namespace
