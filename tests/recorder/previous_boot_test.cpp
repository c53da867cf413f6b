#include "recorder/output.h"
#include "recorder/previous_boot.h"
#include "recorder/settings.h"

#include "platform/full_write.h"

#include "tests/recorder/recording.h"
#include "tests/recorder/recording_test.h"
#include "tests/support/child_seen.h"
#include "tests/support/files.h"
#include "tests/support/texts.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

namespace {

using namespace std::string_literals;

using PreviousBoot = RecordingTest;

// The last 10240 bytes less their first line, between the markers, counted
// whole with both markers; nothing at all for a missing or empty log. On a
// disk that cannot hold the whole tail (a file size limit here), the
// section keeps the longest run of whole lines after which the end marker
// still fits: never a cut line, never a section without its end. A log
// that reports no size, as procfs files do, is read to its end (a pipe
// here).
TEST_F(PreviousBoot, WritesTheTailWithoutItsFirstLineBetweenMarkers)
{
    // Lines of 64 bytes: longer than the end marker, so that a section cut
    // by a full disk can hold more of its cut line than the marker needs.
    std::string long_log = lines64(0, 469).substr(0, 30000);
    std::string tail = long_log.substr(30000 - 10240);
    std::string lines = tail.substr(tail.find('\n') + 1);
    auto fitting = [&](size_t room) {
        size_t end = 0;
        for (size_t next; (next = lines.find('\n', end)) != std::string::npos && next + 1 <= room;)
            end = next + 1;
        return start_marker + lines.substr(0, end) + end_marker;
    };
    struct Case {
        const char* what;
        std::string log, section;
        int counted;
        rlim_t limit = RLIM_INFINITY;
    } cases[] = {
        {"30000 bytes", long_log, start_marker + lines + end_marker, 10292},
        {"two lines", "<6>first line\n" + std::string(85, 's') + "\n",
         start_marker + std::string(85, 's') + "\n" + end_marker, 152},
        {"only newline last", "<6>one unfinished line\n", start_marker + end_marker, 23 + 52},
        {"zero byte first", "<6>a\0b\n<6>c\n"s, start_marker + "<6>a\0b\n<6>c\n"s + end_marker, 12 + 52},
        {"missing", "", "", 0},
        {"empty", "", "", 0},
        {"reports no size", long_log, start_marker + lines + end_marker, 10292},
        {"4 KiB free", long_log, fitting(4096 - 52), 10292, 4096},
        {"room for one line and most of the next", long_log, fitting(64 + 40), 10292, 52 + 64 + 40},
        {"room for the markers", long_log, start_marker + end_marker, 10292, 52},
        {"no room for the markers", long_log, "", 10292, 40},
    };
    const std::string file = dir + "/last_kmsg";
    for (const Case& c : cases) {
        start_afresh();
        unlink(file.c_str());
        bool piped = std::string(c.what) == "reports no size";
        if (!piped && std::string(c.what) != "missing")
            write_file(file, c.log);
        SeenResult result = run_in_child_seeing([&](std::string& seen) {
            std::string log = file;
            int ends[2];
            if (piped && pipe(ends) == 0) {
                write_fully(ends[1], c.log.data(), c.log.size());
                close(ends[1]);
                log = "/proc/self/fd/" + std::to_string(ends[0]);
            }
            limit_file_size(c.limit); // a full disk
            if (open_output() < 0)
                return 2;
            dump_previous_boot(log.c_str());
            std::string section = read_file(path);
            limit_file_size(RLIM_INFINITY);
            seen = std::to_string(counted_bytes(c.counted)) + " counted, " + section;
            return 0;
        });
        EXPECT_TRUE(exited_with(result, 0)) << c.what;
        EXPECT_EQ(result.seen, std::to_string(c.counted) + " counted, " + c.section) << c.what;
    }
}

} // namespace
