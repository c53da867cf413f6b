// The recorder under injected faults: a storm of signals, a folder it may
// no longer write. (A disk too full for a line: the output tests.) Each runs in a bounded child,
// since the recorder's settings and signal handlers are process-wide.

#include "recorder/output.h"
#include "recorder/read_loop.h"
#include "recorder/settings.h"

#include "tests/recorder/kernel_lines.h"
#include "tests/recorder/scripted_reads.h"
#include "tests/support/child_seen.h"
#include "tests/support/files.h"
#include "tests/support/process.h"
#include "tests/support/slow_pipe.h"
#include "tests/support/temp_folder.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace {

using RecorderFaults = TempFolderTest;

// The recorder writes through the full-write path: a timer signal every
// millisecond while the output is a pipe drained slowly and handed over
// non-blocking, and every line still arrives once, whole.
TEST_F(RecorderFaults, SignalStormLosesAndDuplicatesNothing)
{
    std::string kernel_log, expected;
    for (int i = 0; i < 30000; ++i) {
        std::string line = "<" + std::to_string(i % 8) + ">storm line " + std::to_string(i) + " " +
                           std::string(static_cast<size_t>(i % 50), 's') + "\n";
        kernel_log += line;
        if (i % 8 < 5)
            expected += line;
    }
    SeenResult result = run_in_child_seeing([&](std::string& received) {
        // Reads of odd sizes, so that lines also arrive in pieces.
        std::vector<ScriptedRead> reads;
        for (size_t at = 0; at < kernel_log.size(); at += 7919)
            reads.push_back({kernel_log.substr(at, 7919)});
        received = through_slow_pipe(
            [&](int fd) {
                fcntl(fd, F_SETFL, O_NONBLOCK);
                dup2(fd, 1);
                open_output();
                play_reads(reads);
                close(1);
            },
            true);
        return 0;
    }, 60);
    EXPECT_TRUE(exited_with(result, 0));
    EXPECT_EQ(difference(result.seen, expected), "");
}

// A folder that became read-only: each rename is refused with its reason,
// the live file is reopened in place, and recording goes on into it.
TEST_F(RecorderFaults, ReadOnlyFolderRefusesRenamesAndRecordingGoesOn)
{
    std::string folder = dir + "/klog", path = folder + "/kmsg";
    mkdir(folder.c_str(), 0755);
    ProcessResult result = run_in_child([&] {
        // Root writes anywhere: give the recorder an ordinary user's rights.
        if (geteuid() == 0 && (chown(folder.c_str(), 65534, 65534) != 0 || setgid(65534) != 0 || setuid(65534) != 0))
            return 2;
        settings.output_path = path.c_str();
        settings.rotate_threshold = 1;
        settings.rotate_count = 2;
        open_output();
        chmod(folder.c_str(), 0555);
        play_reads({{lines64(0, 40)}});
        return 0;
    });
    EXPECT_TRUE(exited_with(result, 0));
    // Two rotations, each trying kmsg.1 -> kmsg.2 (absent: silent) and
    // kmsg -> kmsg.1 (refused).
    EXPECT_EQ(result.err, "while rotating log files: Permission denied\n"
                          "while rotating log files: Permission denied\n");
    EXPECT_EQ(read_file(path), lines64(0, 40));
    EXPECT_NE(access((path + ".1").c_str(), F_OK), 0);
    chmod(folder.c_str(), 0755);
}

} // namespace
