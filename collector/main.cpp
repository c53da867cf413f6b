// hangshot: writes a hang report (platform tools' output and the thread
// stack traces) to standard output or to a named file.

#include "collector/report.h"
#include "collector/report_writer.h"
#include "collector/routing.h"
#include "collector/runner.h"

#include <android/log.h>
#include <fcntl.h>
#include <grp.h>
#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/durable.h"
#include "platform/full_write.h"
#include "platform/standard_descriptors.h"

// The platform's user and group ids. Only the ids: older versions of the
// header also bring the file-system tables, whose capability definitions
// clash with the C library's off the device.
#define EXCLUDE_FS_CONFIG_STRUCTURES
#include <private/android_filesystem_config.h>

namespace {

constexpr const char* log_tag = "vitalscan";
constexpr uid_t shell_user = AID_SHELL;
// The shell user's own group: the tools must not keep root's group, or they
// read every file that root's group may read into the report.
constexpr gid_t shell_group = AID_SHELL;
// Log readers and SD-card writers: the tools read logs, the report may go
// to the SD card.
constexpr gid_t shell_groups[] = {AID_LOG, AID_SDCARD_RW};

// When the collector started; the only source of the file-name stamp.
struct tm capture_time;

// Keeps the low-memory killer away from us while the device is in trouble.
void shield_from_low_memory_killer()
{
    int fd = open("/proc/self/oom_adj", O_WRONLY);
    if (fd < 0)
        return;
    write_fully(fd, "-17", 3);
    close(fd);
}

void capture_start_time()
{
    tzset();
    time_t now = time(nullptr);
    localtime_r(&now, &capture_time);
}

struct Options {
    const char* output_name = nullptr;
    bool date_stamp = false;
};

// Exits with status 1 on an unknown option or a missing -o name.
Options read_options(int argc, char** argv)
{
    Options options;
    int option;
    while ((option = getopt(argc, argv, "do:z")) != -1) {
        switch (option) {
        case 'd':
            options.date_stamp = true;
            break;
        case 'o':
            options.output_name = optarg;
            break;
        case 'z':
            break;
        default:
            fprintf(stderr, "%s: invalid option -%c\n", argv[0], optopt);
            exit(1);
        }
    }
    return options;
}

// Any of the real, effective and saved user ids is root's (or they cannot
// be read, which counts the same).
bool holds_root_user()
{
    uid_t real, effective, saved;
    return getresuid(&real, &effective, &saved) < 0 || real == 0 || effective == 0 || saved == 0;
}

// Root is given up whole only when none of the six ids is 0 and root's
// group is not among the supplementary ones either.
bool root_given_up()
{
    gid_t real_group, effective_group, saved_group;
    if (holds_root_user() || getresgid(&real_group, &effective_group, &saved_group) < 0 || real_group == 0 ||
        effective_group == 0 || saved_group == 0)
        return false;
    // We set two; a longer list means setgroups failed, and one too long
    // to read here is not known to be free of root's group.
    gid_t groups[64];
    int count = getgroups(64, groups);
    if (count < 0)
        return false;
    for (int i = 0; i < count; ++i) {
        if (groups[i] == 0)
            return false;
    }
    return true;
}

// Empties the effective, permitted and inheritable capability sets (the
// ambient one goes with them) and checks that none is left. A caller can
// keep the kernel from clearing root's capabilities when the user changes
// (SECBIT_NO_SETUID_FIXUP), or leave some ambient for the tools to inherit:
// the shell user's ids alone would then still override every file mode.
int clear_capabilities()
{
    struct __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
    struct __user_cap_data_struct sets[_LINUX_CAPABILITY_U32S_3] = {};
    if (syscall(SYS_capset, &header, sets) < 0 || syscall(SYS_capget, &header, sets) < 0)
        return -1;
    for (const auto& set : sets) {
        if (set.effective != 0 || set.permitted != 0 || set.inheritable != 0) {
            errno = EPERM;
            return -1;
        }
    }
    return 0;
}

// Gives up root for the shell user: the supplementary groups, then the
// group ids, then the user ids (once the user has changed, the groups can no
// longer be), then every capability. Without root the calls fail and that
// is fine; a root collector that keeps any part of root must not go on to
// create files or run tools, so that case returns -1 after naming each call
// that failed.
int drop_to_shell_user()
{
    bool started_as_root = holds_root_user();
    // Kernels before 4.3 have no ambient set and refuse: nothing to clear.
    prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0);
    int groups_error = setgroups(2, shell_groups) < 0 ? errno : 0;
    int group_error = setgid(shell_group) < 0 ? errno : 0;
    int user_error = setuid(shell_user) < 0 ? errno : 0;
    int capabilities_error = clear_capabilities() < 0 ? errno : 0;
    bool ids_given_up = root_given_up();
    if (!started_as_root || (ids_given_up && capabilities_error == 0))
        return 0;
    if (groups_error != 0)
        fprintf(stderr, "setgroups: %s\n", strerror(groups_error));
    if (group_error != 0)
        fprintf(stderr, "setgid: %s\n", strerror(group_error));
    if (user_error != 0 || (!ids_given_up && groups_error == 0 && group_error == 0))
        fprintf(stderr, "setuid: %s\n", strerror(user_error != 0 ? user_error : EPERM));
    if (capabilities_error != 0)
        fprintf(stderr, "capset: %s\n", strerror(capabilities_error));
    return -1;
}

// Status of a report that cannot be used: its file could not be created,
// or the report could not be written into it. The open's -1, as a status.
constexpr int report_unusable = 255;

// Creates the named report (with its stamp and missing folders) as
// descriptor 1, its name composed into path (output_path_size bytes).
// Returns 0, 1 for a name too long, or report_unusable; says which name and
// why on standard error.
int open_report(const Options& options, char* path)
{
    size_t length = strlen(options.output_name);
    if (length > max_output_name_length) {
        fprintf(stderr, "naming the report %s: %zu characters, at most %zu\n", options.output_name, length,
                max_output_name_length);
        return 1;
    }
    compose_output_path(path, options.output_name, options.date_stamp ? &capture_time : nullptr);
    make_parent_directories(path);
    if (route_output_to(path) < 0) {
        fprintf(stderr, "opening the report %s: %s\n", path, report_open_failure(path, errno));
        return report_unusable;
    }
    return 0;
}

// A report that lost bytes is no report: say why, and never call it done.
// "done" also means on the disk: a hang often ends in a watchdog reset,
// which loses what is only in memory as a power cut does. So a report in a
// regular file is synced before it is closed, and the folder that holds a
// report we created (path, empty for none) after, so that its name
// survives too.
// A failed sync, or a late failure that closing reports, fails the report.
bool report_complete(const char* path)
{
    int write_error = report_write_error();
    if (write_error != 0)
        fprintf(stderr, "writing the report: %s\n", strerror(write_error));
    bool synced = sync_regular_file(1) == 0;
    if (!synced)
        perror("syncing the report");
    if (close(1) < 0) {
        perror("closing the report");
        return false;
    }
    // The name is followed where it is a link: /sdcard is one on a device,
    // and the shell user opens nothing that it could not open anyway.
    if (synced && path[0] != '\0' && sync_folder_of(path) < 0) {
        const char* reason = strerror(errno);
        fprintf(stderr, "syncing the report's folder %s: %s\n", folder_of(path).c_str(), reason);
        synced = false;
    }
    return write_error == 0 && synced;
}

} // namespace

int main(int argc, char** argv)
{
    // First of all: the platform log library opens a descriptor of its own
    // at the first record, and must not take a standard one's place.
    if (open_missing_standard_descriptors() < 0) {
        perror("standard descriptors");
        return 1;
    }
    // Before anything can take long: an inherited alarm must not kill us.
    prepare_watchdog_signals();
    __android_log_print(ANDROID_LOG_INFO, log_tag, "begin\n");
    setpriority(PRIO_PROCESS, 0, -20);
    shield_from_low_memory_killer();
    capture_start_time();
    Options options = read_options(argc, argv);

    if (drop_to_shell_user() < 0)
        return 1;
    // What still goes through the C library's standard output (the helpers'
    // lines) must reach descriptor 1 in order with the tools' output and the
    // report writer's, which write to the descriptor directly.
    setvbuf(stdout, nullptr, _IONBF, 0);

    char path[output_path_size] = "";
    if (options.output_name != nullptr) {
        int opened = open_report(options, path);
        if (opened != 0)
            return opened;
    }

    write_report();
    if (!report_complete(path))
        return report_unusable;
    __android_log_print(ANDROID_LOG_INFO, log_tag, "done\n");
    return 0;
}
