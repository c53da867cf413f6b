// The guard both programs run first: each standard descriptor their caller
// left closed is filled, so that no file they open later takes its number.

#include "platform/standard_descriptors.h"

#include "tests/support/child_seen.h"
#include "tests/support/namespaces.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace {

// What descriptor fd is and what a write to it does.
std::string describe(int fd)
{
    struct stat status, root;
    if (fstat(fd, &status) != 0)
        return "closed";
    std::string what = "other";
    if (S_ISCHR(status.st_mode) && status.st_rdev == makedev(1, 3))
        what = "/dev/null";
    else if (stat("/", &root) == 0 && status.st_dev == root.st_dev && status.st_ino == root.st_ino)
        what = "/";
    errno = 0;
    ssize_t wrote = write(fd, "x", 1);
    return what + (wrote == 1 ? " takes writes" : std::string(" refuses writes: ") + strerror(errno));
}

// Each of the three closed, in a root with /dev/null and in one without:
// the closed one is filled (the placeholder takes writes: a tool writing
// to it must not fail) and the others stay as they were. When no
// descriptor is left for a placeholder, the caller must not go on.
TEST(StandardDescriptors, EachClosedOneIsFilledWithAPlaceholder)
{
    constexpr int none_left = 3; // descriptor 2 closed, and the limit at 2
    for (bool without_dev_null : {false, true}) {
        for (int closed = 0; closed <= none_left; ++closed) {
            int fd = closed == none_left ? 2 : closed;
            SeenResult result = run_in_child_seeing([&](std::string& seen) {
                if (without_dev_null)
                    hide_dev_null();
                // Descriptors 1 and 2 are files the test reads: put a pipe
                // on each standard one instead.
                int ends[2];
                for (int standard = 0; standard <= 2; ++standard) {
                    if (pipe(ends) == 0) {
                        dup2(ends[1], standard);
                        close(ends[0]);
                        close(ends[1]);
                    }
                }
                close(fd);
                struct rlimit limit = {2, 2};
                if (closed == none_left)
                    setrlimit(RLIMIT_NOFILE, &limit);
                int returned = open_missing_standard_descriptors();
                seen = std::to_string(returned) + ", " + (returned < 0 ? strerror(errno) : describe(fd));
                struct stat status;
                for (int other = 0; other <= 2; ++other) {
                    if (other != fd && (fstat(other, &status) != 0 || !S_ISFIFO(status.st_mode)))
                        seen += ", " + std::to_string(other) + " not left alone";
                }
                return 0;
            });
            if (exited_with(result, no_namespace))
                GTEST_SKIP() << "no mount namespace can be made here to hide /dev/null";
            std::string placeholder = without_dev_null ? "/ refuses writes: Bad file descriptor" : "/dev/null takes writes";
            EXPECT_EQ(result.seen, closed == none_left ? "-1, " + std::string(strerror(EMFILE)) : "0, " + placeholder)
                << "closed " << closed << (without_dev_null ? ", no /dev/null" : "");
        }
    }
}

} // namespace
