/*
 * Gives a forked child a mount namespace of its own, inside a user namespace when the caller is
 * not root, so that it may mount. Any step the host refuses ends the child with no_namespace.
 */
#include "tests/support/namespaces.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <string>

namespace {

void write_proc(const char* path, const std::string& text)
{
    int fd = open(path, O_WRONLY);
    if (fd < 0 || write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
        _exit(no_namespace);
    close(fd);
}

} // namespace

void enter_private_mounts()
{
    uid_t user = geteuid();
    gid_t group = getegid();
    if (unshare(user == 0 ? CLONE_NEWNS : CLONE_NEWUSER | CLONE_NEWNS) != 0)
        _exit(no_namespace);
    if (user != 0) {
        // An unprivileged process may write gid_map only after setgroups is denied. Each map sends
        // id 0 inside to the caller's one id outside.
        write_proc("/proc/self/setgroups", "deny");
        write_proc("/proc/self/uid_map", "0 " + std::to_string(user) + " 1");
        write_proc("/proc/self/gid_map", "0 " + std::to_string(group) + " 1");
    }
    // Making every mount private, recursively, keeps later mounts such as the tmpfs on /dev from
    // reaching the host.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        _exit(no_namespace);
}

void hide_dev_null()
{
    enter_private_mounts();
    if (mount("tmpfs", "/dev", "tmpfs", 0, "size=16k") != 0)
        _exit(no_namespace);
}
