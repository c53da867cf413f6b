// Times that do not fit 32 bits, on a target whose long is 32 bits wide:
// the build must give the programs a 64-bit time_t. (Files past 2 and 4 GiB:
// the recorder's output tests.)

#include "collector/routing.h"

#include "tests/support/process.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace {

// The start-time stamp of a report name: time() must not fail, and the
// calendar date must not wrap to 1901, from 2038-01-19 03:14:08 UTC on.
TEST(WordSize, ReportNameStampPastTheYear2038)
{
    ProcessResult result = run_in_child([] {
        setenv("TZ", "UTC", 1);
        tzset();
        char path[output_path_size];
        for (long long seconds : {0x7fffffffLL, 0x80000000LL, 0xffffffffLL + 1}) {
            time_t when = static_cast<time_t>(seconds);
            struct tm local;
            if (static_cast<long long>(when) != seconds || localtime_r(&when, &local) == nullptr)
                return 100;
            compose_output_path(path, "hang", &local);
            puts(path);
        }
        return 0;
    });
    EXPECT_TRUE(exited_with(result, 0));
    EXPECT_EQ(result.out,
              "hang-2038-01-19-03-14-07.txt\n"
              "hang-2038-01-19-03-14-08.txt\n"
              "hang-2106-02-07-06-28-16.txt\n");
}

} // namespace
