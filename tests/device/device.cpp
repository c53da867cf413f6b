/*
 * Decides whether this host can run tests in a simulated device root, builds that root with
 * device/assemble, and wraps a program's command line to run inside it with chroot. A caller
 * checks device_unavailable_reason, then assemble_device, whose root feeds device_command; an
 * empty string means go on.
 */
#include "tests/device/device.h"

#include "tests/support/files.h"
#include "tests/support/process.h"

#include <unistd.h>

#include <cstdlib>

namespace {

// Where device/assemble puts the static emulator for armhf programs.
const char root_emulator[] = "/emulator/qemu-arm";

} // namespace

std::string device_unavailable_reason()
{
    if (geteuid() != 0)
        return "needs root to run the programs in a device root with chroot";
    if (access("/usr/sbin/chroot", X_OK) != 0)
        return "needs /usr/sbin/chroot";
    if (access("/bin/busybox", X_OK) != 0)
        return "needs Debian's busybox-static for the stand-in tools";
    return "";
}

std::string assemble_device(const std::string& folder, std::string& root)
{
    ProcessResult assembled =
        run_program({DEVICE_SOURCE_DIR "/assemble", folder + "/device", HANGSHOT_PATH, RINGSCRIBE_PATH});
    // Status 3 names what the host lacks and is handed back as a reason to skip; any other failure
    // aborts the whole test process.
    if (exited_with(assembled, 3))
        return "device/assemble: " + assembled.err;
    if (!exited_with(assembled, 0)) {
        fprintf(stderr, "device/assemble failed: %s\n", assembled.err.c_str());
        abort();
    }
    // Set only on success, so root stays unchanged whenever a reason is returned.
    root = folder + "/device";
    return "";
}

std::vector<std::string> device_command(const std::string& root, const std::vector<std::string>& program_argv)
{
    std::vector<std::string> command = {"/usr/sbin/chroot", root};
    // device/assemble puts the emulator there only for programs that the
    // host cannot start (armhf ones); "-L /" keeps any QEMU_LD_PREFIX out.
    if (access((root + root_emulator).c_str(), X_OK) == 0)
        command.insert(command.end(), {root_emulator, "-L", "/"});
    // The program comes last, so when the emulator is present it becomes the emulator's program
    // and arguments.
    command.insert(command.end(), program_argv.begin(), program_argv.end());
    return command;
}

std::string device_content(const std::string& name)
{
    return read_file(DEVICE_SOURCE_DIR "/content/" + name);
}
