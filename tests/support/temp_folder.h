#pragma once

// A test's own folder under /tmp that goes away with everything in it
// however the test ends: a failed ASSERT returns early and would skip a
// remove_tree written at the end of the test.

#include "tests/support/files.h"

#include <gtest/gtest.h>

#include <string>

// For a folder within one test or one case of a loop.
struct TempFolder {
    TempFolder() = default;
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    ~TempFolder() { remove_tree(path); }

    const std::string path = make_temp_dir();
};

// The fixture of tests that each work in a fresh folder, dir. Removed in
// the destructor, so after any TearDown of a derived fixture (closing
// files, unmounting, ending processes that write there).
class TempFolderTest : public testing::Test {
protected:
    ~TempFolderTest() override { remove_tree(dir); }

    const std::string dir = make_temp_dir();
};
