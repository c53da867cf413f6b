#include "collector/routing.h"

#include "tests/support/process.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

namespace {

// The report's name with and without its start-time stamp, also past
// 2038-01-19 03:14:07 UTC, where a 32-bit time_t (a 32-bit glibc target
// without 64-bit time) fails in time() and wraps the calendar to 1901. (Files
// past 2 and 4 GiB: the recorder's output tests.)
TEST(Routing, ComposesTheNameWithItsStampAlsoPastTheYear2038)
{
    struct Case {
        long long seconds; // -1: no stamp
        std::string path;
    } cases[] = {
        {-1, "hang.txt"},
        {0x7fffffffLL, "hang-2038-01-19-03-14-07.txt"},
        {0x80000000LL, "hang-2038-01-19-03-14-08.txt"},
        {0xffffffffLL + 1, "hang-2106-02-07-06-28-16.txt"},
    };
    for (const Case& c : cases) {
        ProcessResult result = run_in_child([&] {
            setenv("TZ", "UTC", 1);
            tzset();
            time_t when = static_cast<time_t>(c.seconds);
            struct tm local;
            if (c.seconds >= 0 && (static_cast<long long>(when) != c.seconds || localtime_r(&when, &local) == nullptr))
                return 100;
            char path[output_path_size];
            compose_output_path(path, "hang", c.seconds >= 0 ? &local : nullptr);
            fputs(path, stdout);
            return 0;
        });
        EXPECT_TRUE(exited_with(result, 0)) << c.seconds << ": a time_t of " << sizeof(time_t) * 8 << " bits";
        EXPECT_EQ(result.out, c.path) << c.seconds;
    }
}

} // namespace
