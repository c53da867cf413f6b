// Sizes and times that do not fit 32 bits, on a target whose long is 32
// bits wide: the build must give the programs 64-bit file offsets and times.

#include "collector/routing.h"

#include "tests/support/files.h"
#include "tests/support/process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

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

// Sparse files just past 2 GiB and 4 GiB: their sizes read whole, not as a
// negative or a wrapped-around small number, and they open and append.
TEST(WordSize, FilesPastTwoAndFourGibOpenAndStatWhole)
{
    std::string dir = make_temp_dir();
    for (long long size : {(1LL << 31) + 1, (1LL << 32) + 1}) {
        std::string path = dir + "/large";
        write_file(path, "");
        ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(size)), 0) << size;
        int fd = open(path.c_str(), O_WRONLY | O_APPEND);
        ASSERT_GE(fd, 0) << strerror(errno);
        EXPECT_EQ(write(fd, "x", 1), 1);
        struct stat status;
        ASSERT_EQ(fstat(fd, &status), 0) << strerror(errno);
        EXPECT_EQ(static_cast<long long>(status.st_size), size + 1);
        close(fd);
        remove(path.c_str());
    }
    remove_tree(dir);
}

} // namespace
