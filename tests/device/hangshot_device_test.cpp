// hangshot in the simulated device root (device/assemble): its tool paths,
// traces file, low-memory shield file and shell user, all for real.

#include "tests/support/files.h"
#include "tests/support/process.h"
#include "tests/support/temp_folder.h"
#include "tests/support/texts.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <string>
#include <vector>

namespace {

std::string device_content(const std::string& name)
{
    return read_file(DEVICE_SOURCE_DIR "/content/" + name);
}

// The report with every stand-in in place but dmesg, which the test
// replaces.
std::string expected_report(const std::string& dmesg)
{
    return banner + "------ CPU USAGE------\n" + device_content("cpuinfo.txt") + "------ PROCRANK ------\n" +
           device_content("procrank.txt") + "------ SYSTEM LOG ------\n" + device_content("logcat-main.txt") +
           "------ EVENT LOG ------\n" + device_content("logcat-events.txt") + "------ KERNEL LOG ------\n" +
           dmesg + "------ THREAD CALL STACK------\n" + device_content("traces.txt") + "\n";
}

class HangshotOnDevice : public TempFolderTest {
protected:
    void SetUp() override
    {
        if (geteuid() != 0)
            GTEST_SKIP() << "needs root to run the programs in a device root with chroot";
        if (access("/usr/sbin/chroot", X_OK) != 0)
            GTEST_SKIP() << "needs /usr/sbin/chroot";
        // Status 3: what this host lacks for a device root (busybox-static).
        ProcessResult assembled = run_program({DEVICE_SOURCE_DIR "/assemble", root, HANGSHOT_PATH, RINGSCRIBE_PATH});
        if (exited_with(assembled, 3))
            GTEST_SKIP() << "device/assemble: " << assembled.err;
        ASSERT_TRUE(exited_with(assembled, 0)) << "device/assemble failed: " << assembled.err;
    }

    // chroot into the root, through the emulator that device/assemble put
    // there for programs the host cannot start (armhf ones); "-L /" keeps
    // any QEMU_LD_PREFIX out.
    ProcessResult run_hangshot(const std::vector<std::string>& args, unsigned timeout_seconds = 30)
    {
        std::vector<std::string> command = {"/usr/sbin/chroot", root};
        if (access((root + "/emulator/qemu-arm").c_str(), X_OK) == 0)
            command.insert(command.end(), {"/emulator/qemu-arm", "-L", "/"});
        command.push_back("/system/bin/hangshot");
        command.insert(command.end(), args.begin(), args.end());
        ProgramOptions options;
        options.timeout_seconds = timeout_seconds;
        ProcessResult result = run_program(command, options);
        result.err = without_record_stamps(result.err);
        return result;
    }

    const std::string root = dir + "/device";
};

// The whole report from the device's tools and traces, under the shell
// user, with a kernel-log tool that never ends: killed at the minute, its
// section keeps what it wrote. Takes the real minute: left out with
// `ctest -LE slow`.
TEST_F(HangshotOnDevice, SLOW_WholeReportWithAToolKilledAtTheMinute)
{
    write_file(root + "/system/bin/dmesg",
               "#!/system/bin/sh\nPATH=/system/bin\necho '<6>[ 5040.1] partial kernel line'\nexec sleep 2147483647\n",
               0755);
    time_t before = time(nullptr);
    ProcessResult result = run_hangshot({"-d", "-o", "/sdcard/hang/report"}, 120);
    time_t after = time(nullptr);
    EXPECT_GE(after - before, 59);
    EXPECT_TRUE(exited_with(result, 0));
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, begin_record + done_record);

    // The stamp names the start time, in the device's local time.
    std::string path = stamped_report(root + "/sdcard/hang/report", before, after);
    ASSERT_FALSE(path.empty()) << "no report stamped between the start and the end of the run";
    EXPECT_EQ(read_file(path),
              expected_report("<6>[ 5040.1] partial kernel line\nERROR: command /system/bin/dmesg timed out\n"));
    mode_t mask = umask(0);
    umask(mask);
    struct stat report;
    ASSERT_EQ(stat(path.c_str(), &report), 0);
    EXPECT_EQ(report.st_mode & 07777, 0644 & ~mask);
    EXPECT_EQ(report.st_uid, 2000u) << "created after root was given up for the shell user";
    EXPECT_EQ(report.st_gid, 2000u) << "and for the shell user's group";
    EXPECT_EQ(read_file(root + "/proc/self/oom_adj"), "-17");
}

} // namespace
