// Linked into hangshot_traced, before the C library: each call below is
// noted in the file "calls" ("alarms" for alarm) of the current folder,
// then made. So a test sees, as any user on any host, the collector's
// identity, priority and shield calls in their order, what its tools
// inherit, the alarms that watch them, and what it syncs. The shield file
// becomes "oom_adj" in the current folder, and a sync of a file or folder
// whose name starts with "unsynced" fails, as a disk's error would.

// The plain and the 64-bit open are both defined below; keep the headers
// from renaming one into the other.
#undef _FILE_OFFSET_BITS
#undef _TIME_BITS

#include "tests/collector/identity.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr const char* shield_path = "/proc/self/oom_adj";

template <typename Function>
Function real(const char* name)
{
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

void note(const std::string& call, const char* file = "calls")
{
    int saved = errno;
    using Open = int (*)(const char*, int, ...);
    static const Open real_open = real<Open>("open");
    int fd = real_open(file, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (fd >= 0) {
        // Root writes the first calls; the shell user the later ones.
        fchmod(fd, 0666);
        std::string line = call + "\n";
        ssize_t ignored = write(fd, line.data(), line.size());
        (void)ignored;
        close(fd);
    }
    errno = saved;
}

int traced_open(const char* name, const char* path, int flags, mode_t mode)
{
    using Open = int (*)(const char*, int, ...);
    Open real_open = real<Open>(name);
    if (strcmp(path, shield_path) == 0) {
        note(std::string("open ") + path);
        return real_open("oom_adj", flags | O_CREAT, 0666);
    }
    if ((flags & O_CREAT) != 0) {
        char octal[16];
        snprintf(octal, sizeof octal, "%04o", static_cast<unsigned>(mode));
        note(std::string("create ") + path + " " + octal);
    }
    return real_open(path, flags, mode);
}

} // namespace

extern "C" {

// The plain and the 64-bit open alike; a mode comes only with O_CREAT.
#define TRACED_OPEN(name)                                                                       \
    int name(const char* path, int flags, ...)                                                  \
    {                                                                                           \
        va_list arguments;                                                                      \
        va_start(arguments, flags);                                                             \
        mode_t mode = (flags & O_CREAT) != 0 ? static_cast<mode_t>(va_arg(arguments, int)) : 0; \
        va_end(arguments);                                                                      \
        return traced_open(#name, path, flags, mode);                                           \
    }
TRACED_OPEN(open)
TRACED_OPEN(open64)

int setpriority(__priority_which_t which, id_t who, int priority) noexcept
{
    note("setpriority " + std::to_string(which) + " " + std::to_string(who) + " " + std::to_string(priority));
    return real<int (*)(__priority_which_t, id_t, int)>("setpriority")(which, who, priority);
}

int setgroups(size_t count, const gid_t* groups) noexcept
{
    std::string call = "setgroups";
    for (size_t i = 0; i < count; ++i)
        call += " " + std::to_string(groups[i]);
    note(call);
    return real<int (*)(size_t, const gid_t*)>("setgroups")(count, groups);
}

int setgid(gid_t group) noexcept
{
    note("setgid " + std::to_string(group));
    return real<int (*)(gid_t)>("setgid")(group);
}

int setuid(uid_t user) noexcept
{
    note("setuid " + std::to_string(user));
    return real<int (*)(uid_t)>("setuid")(user);
}

// Noted by the name of what is synced, "folder" for a folder.
int fsync(int fd)
{
    char target[4096];
    ssize_t length = readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), target, sizeof target);
    std::string name = length > 0 ? std::string(target, static_cast<size_t>(length)) : "";
    name = name.substr(name.rfind('/') + 1);
    struct stat status;
    note("fsync " + (fstat(fd, &status) == 0 && S_ISDIR(status.st_mode) ? "folder" : name));
    if (name.rfind("unsynced", 0) == 0) {
        errno = EIO;
        return -1;
    }
    return real<int (*)(int)>("fsync")(fd);
}

// In a file of their own: the tools note their starts at the same time.
unsigned alarm(unsigned seconds) noexcept
{
    note("alarm " + std::to_string(seconds), "alarms");
    return real<unsigned (*)(unsigned)>("alarm")(seconds);
}

// Which of descriptors 0 to 2 the tool would inherit (and whether without
// blocking: few tools cope with that), and its identity.
int execv(const char* path, char* const argv[]) noexcept
{
    std::string call = std::string("execv ") + path + " with";
    for (int fd = 0; fd <= 2; ++fd) {
        int flags = fcntl(fd, F_GETFL);
        call += flags >= 0 ? " " + std::to_string(fd) : "";
        call += flags >= 0 && (flags & O_NONBLOCK) != 0 ? " (non-blocking)" : "";
    }
    call += " as " + identity_text();
    note(call);
    return real<int (*)(const char*, char* const[])>("execv")(path, argv);
}

} // extern "C"
