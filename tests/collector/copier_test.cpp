#include "collector/copier.h"

#include "tests/support/child_seen.h"
#include "tests/support/files.h"
#include "tests/support/process.h"
#include "tests/support/namespaces.h"
#include "tests/support/slow_pipe.h"
#include "tests/support/temp_folder.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace {

// The copier reading one byte past its buffer shows in no output: only the
// sanitize preset (scripts/test reliability) catches that.
using CopierTest = TempFolderTest;

// Every byte of a regular file, then one newline. A file that cannot be
// opened gets nothing at all. Anything but a regular file gets only the
// newline, like a file that fails to read: a FIFO nobody writes would block
// the open for ever, a device could feed the copy without end.
TEST_F(CopierTest, CopiesEveryByteOfARegularFileThenOneNewline)
{
    // Several 32 KiB blocks and a partial last one.
    std::string content = binary_content(3 * 32768 + 1234);
    write_file(dir + "/large", content);
    write_file(dir + "/empty", "");
    ASSERT_EQ(mkfifo((dir + "/fifo").c_str(), 0600), 0);
    mkdir((dir + "/folder").c_str(), 0700);
    struct Case {
        std::string path;
        bool copied;
        std::string out;
    } cases[] = {
        {dir + "/large", true, content + "\n"}, {dir + "/empty", true, "\n"}, {dir + "/missing", false, ""},
        {dir + "/fifo", false, "\n"},       {"/dev/zero", false, "\n"},     {dir + "/folder", false, "\n"},
    };
    for (const Case& c : cases) {
        ProcessResult result = run_in_child([&] {
            limit_file_size(1 << 20); // bounds what a copier that read the device would write
            return (copy_file(c.path.c_str()) == 0) == c.copied ? 0 : 100;
        }, 10);
        EXPECT_TRUE(exited_with(result, 0)) << c.path;
        EXPECT_EQ(result.out, c.out) << c.path;
        EXPECT_EQ(result.err, "") << c.path;
    }
}

// A report onto the traces file itself (hangshot -o /data/anr/traces)
// would copy its own growing output until the disk is full (the size limit
// bounds a copier that does). One on another file system is another file,
// although two fresh tmpfs mounts number their first files alike.
TEST_F(CopierTest, TheReportItselfIsNeverCopiedIntoItself)
{
    constexpr int same_inode_not_found = 77;
    for (bool same_file : {true, false}) {
        std::string traces = dir + "/traces.txt";
        SeenResult result = run_in_child_seeing([&](std::string& seen) {
            std::string report = traces;
            if (!same_file) {
                enter_private_mounts();
                traces = dir + "/data/traces.txt";
                report = dir + "/sdcard/report.txt";
                for (const char* folder : {"/data", "/sdcard"}) {
                    mkdir((dir + folder).c_str(), 0700);
                    if (mount("tmpfs", (dir + folder).c_str(), "tmpfs", 0, "size=64k") != 0)
                        return no_namespace;
                }
                write_file(report, "");
            }
            write_file(traces, "traces\n");
            struct stat traces_status, report_status;
            stat(traces.c_str(), &traces_status);
            stat(report.c_str(), &report_status);
            if (traces_status.st_ino != report_status.st_ino)
                return same_inode_not_found;
            limit_file_size(1 << 20);
            dup2(open(report.c_str(), O_WRONLY | O_APPEND), 1);
            int copied = copy_file(traces.c_str());
            seen = std::to_string(copied < 0 ? -1 : copied) + ": " + read_file(report);
            return 0;
        });
        if (!same_file && (exited_with(result, no_namespace) || exited_with(result, same_inode_not_found)))
            GTEST_SKIP() << "no two file systems with files of the same inode number can be made here";
        EXPECT_TRUE(exited_with(result, 0)) << same_file;
        if (same_file) {
            EXPECT_EQ(result.seen, "-1: traces\n\n");
            EXPECT_EQ(result.err, "not copying " + traces + ": it is the report itself\n");
        } else {
            EXPECT_EQ(result.seen, "0: traces\n\n") << "the report on another file system gets the traces";
        }
    }
}

} // namespace
