// Both programs in the simulated device root (device/assemble): hangshot's
// tool paths, traces file, low-memory shield file and shell user, and
// ringscribe's previous-boot log, all at their real paths. And both started
// from a folder that holds planted libraries.

#include "tests/support/files.h"
#include "tests/support/process.h"
#include "tests/support/temp_folder.h"
#include "tests/support/texts.h"

#include <gtest/gtest.h>
#define EXCLUDE_FS_CONFIG_STRUCTURES // the ids alone (collector/main.cpp)
#include <private/android_filesystem_config.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <string>
#include <vector>

namespace {

class OnDevice : public TempFolderTest {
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

    // chroot into the root (its options first), through the emulator that
    // device/assemble put there for programs the host cannot start (armhf
    // ones); "-L /" keeps any QEMU_LD_PREFIX out.
    ProcessResult run_on_device(const std::vector<std::string>& chroot_options, const std::vector<std::string>& program,
                                unsigned timeout_seconds = 30)
    {
        std::vector<std::string> command = {"/usr/sbin/chroot"};
        command.insert(command.end(), chroot_options.begin(), chroot_options.end());
        command.push_back(root);
        if (access((root + "/emulator/qemu-arm").c_str(), X_OK) == 0)
            command.insert(command.end(), {"/emulator/qemu-arm", "-L", "/"});
        command.insert(command.end(), program.begin(), program.end());
        ProgramOptions options;
        options.timeout_seconds = timeout_seconds;
        ProcessResult result = run_program(command, options);
        result.err = without_record_stamps(result.err);
        return result;
    }

    const std::string root = dir + "/device";
};
using HangshotOnDevice = OnDevice;
using RingscribeOnDevice = OnDevice;

// The whole report from the device's tools and traces, with a kernel-log
// tool that never ends: killed at the minute, its section keeps what it
// wrote. Takes the real minute (`ctest -LE slow` leaves it out).
TEST_F(HangshotOnDevice, SLOW_WholeReportWithAToolKilledAtTheMinute)
{
    write_file(root + "/system/bin/dmesg",
               "#!/system/bin/sh\nPATH=/system/bin\necho '<6>[ 5040.1] partial kernel line'\nexec sleep 2147483647\n",
               0755);
    time_t before = time(nullptr);
    ProcessResult result = run_on_device({}, {"/system/bin/hangshot", "-d", "-o", "/sdcard/hang/report"}, 120);
    time_t after = time(nullptr);
    EXPECT_GE(after - before, 59);
    EXPECT_TRUE(exited_with(result, 0));
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, begin_record + done_record);

    // The stamp names the start time, in the device's local time.
    std::string path = stamped_report(root + "/sdcard/hang/report", before, after);
    ASSERT_FALSE(path.empty()) << "no report stamped between the start and the end of the run";
    // What device/assemble says its stand-ins make, with this kernel log.
    std::string expected = read_file(root + "/system/etc/stand-in/report.txt");
    std::string dmesg = read_file(DEVICE_SOURCE_DIR "/content/dmesg.txt");
    expected.replace(expected.find(dmesg), dmesg.size(),
                     "<6>[ 5040.1] partial kernel line\nERROR: command /system/bin/dmesg timed out\n");
    EXPECT_EQ(read_file(path), expected);
    EXPECT_EQ(read_file(root + "/proc/self/oom_adj"), "-17");
}

// ringscribe's first record: the last 10240 bytes of the device's
// previous-boot log (a 30 KB stand-in) less their partial first line,
// between the markers. As the shell user it then may not read the kernel
// log: the host's is left alone.
TEST_F(RingscribeOnDevice, CopiesThePreviousBootsTailThenStopsWhereTheKernelLogIsRefused)
{
    std::string folder = root + "/sdcard/klog";
    ASSERT_EQ(mkdir(folder.c_str(), 0777), 0);
    chmod(folder.c_str(), 0777);
    ProcessResult result =
        run_on_device({"--userspec=" + std::to_string(AID_SHELL) + ":" + std::to_string(AID_SHELL)},
                      {"/system/bin/ringscribe", "-f", "/sdcard/klog/kmsg"});
    EXPECT_TRUE(exited_with(result, 1));
    EXPECT_EQ(result.err, start_record + end_record + "klogctl: Operation not permitted\n");
    std::string previous_boot = read_file(root + "/proc/last_kmsg");
    std::string tail = previous_boot.substr(previous_boot.size() - 10240);
    EXPECT_EQ(read_file(folder + "/kmsg"), start_marker + tail.substr(tail.find('\n') + 1) + end_marker);
}

// Root may start hangshot from /data/local/tmp or /sdcard, which may hold
// planted libraries: the loader must never look there, so each program
// runs unchanged.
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
