// Both programs started from a folder that holds planted libraries, as root
// may start hangshot from /data/local/tmp or /sdcard: the loader must never
// look there, so each runs unchanged.

#include "tests/support/files.h"
#include "tests/support/process.h"
#include "tests/support/temp_folder.h"
#include "tests/support/texts.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

namespace {

using HostileWorkingFolder = TempFolderTest;

TEST_F(HostileWorkingFolder, PlantedLibrariesAreNeverLoaded)
{
    SKIP_WHERE_PLATFORM_TOOLS_EXIST();
    for (const char* library : {"libc.so.6", "liblog.so.0", "libstdc++.so.6", "libm.so.6", "libgcc_s.so.1"})
        write_file(dir + "/" + library, "planted: no library\n");
    ProgramOptions options;
    options.cwd = dir;

    ProcessResult collector = run_program({HANGSHOT_PATH}, options);
    EXPECT_TRUE(exited_with(collector, 0)) << collector.err;
    EXPECT_EQ(collector.out, empty_report);

    // A refused option: the recorder has loaded, started and read its options.
    ProcessResult recorder = run_program({RINGSCRIBE_PATH, "-n", "x"}, options);
    EXPECT_TRUE(exited_with(recorder, 255)) << recorder.err;
    EXPECT_EQ(recorder.err, "Invalid parameter to -n\nUsage: " RINGSCRIBE_PATH " [options]\nNot implemented\n");
}

} // namespace
