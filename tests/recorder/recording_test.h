#pragma once

// The fixture of the recorder's in-process tests: a folder of their own, and
// the default settings with the output at path in it.

#include "recorder/settings.h"

#include "tests/support/temp_folder.h"

#include <unistd.h>

#include <string>

class RecordingTest : public TempFolderTest {
protected:
    void SetUp() override { start_afresh(); }

    // For each case of a table: the default settings, and no recording left.
    void start_afresh()
    {
        settings = RecorderSettings{};
        settings.output_path = path.c_str();
        unlink(path.c_str());
        unlink((path + ".1").c_str());
    }

    const std::string path = dir + "/log";
};
