#include "tests/device/device.h"

#include "tests/support/files.h"
#include "tests/support/process.h"

#include <unistd.h>

#include <cstdlib>

std::string device_unavailable_reason()
{
#ifdef DEVICE_PROGRAMS_CROSS_BUILT
    return "the device root runs the programs natively with chroot; these are built for another architecture";
#endif
    if (geteuid() != 0)
        return "needs root to run the programs in a device root with chroot";
    if (access("/usr/sbin/chroot", X_OK) != 0)
        return "needs /usr/sbin/chroot";
    if (access("/bin/busybox", X_OK) != 0)
        return "needs Debian's busybox-static for the stand-in tools";
    return "";
}

std::string assemble_device()
{
    std::string root = make_temp_dir() + "/device";
    ProcessResult assembled =
        run_program({DEVICE_SOURCE_DIR "/assemble", root, HANGSHOT_PATH, RINGSCRIBE_PATH});
    if (!exited_with(assembled, 0)) {
        fprintf(stderr, "device/assemble failed: %s\n", assembled.err.c_str());
        abort();
    }
    return root;
}

std::string device_content(const std::string& name)
{
    return read_file(DEVICE_SOURCE_DIR "/content/" + name);
}
