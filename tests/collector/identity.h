/*
 * Collects the calling process's real, effective and saved user and group ids, its supplementary
 * groups and its capability sets through system calls, and joins them into one string so tests can
 * compare identities as text.
 */
#pragma once

// A process's identity as the traced collector notes it for each tool:
// "ruid/euid/suid:rgid/egid/sgid groups g1,g2", then " capabilities E/P/I"
// (effective, permitted, inheritable, in hex) when it holds any.

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>

#include <string>

inline std::string identity_text()
{
    uid_t user[3];
    gid_t group[3];
    getresuid(&user[0], &user[1], &user[2]);
    getresgid(&group[0], &group[1], &group[2]);
    std::string text = std::to_string(user[0]) + "/" + std::to_string(user[1]) + "/" + std::to_string(user[2]) +
                       ":" + std::to_string(group[0]) + "/" + std::to_string(group[1]) + "/" +
                       std::to_string(group[2]);
    gid_t groups[64];
    // With more than 64 groups, getgroups returns -1, so the loop adds no groups.
    int count = getgroups(64, groups);
    for (int i = 0; i < count; ++i)
        text += (i == 0 ? " groups " : ",") + std::to_string(groups[i]);
    // Version 3 with pid 0 reads the caller's own sets, each split across two 32-bit words.
    struct __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
    struct __user_cap_data_struct sets[_LINUX_CAPABILITY_U32S_3] = {};
    syscall(SYS_capget, &header, sets);
    if ((sets[0].effective | sets[0].permitted | sets[0].inheritable | sets[1].effective | sets[1].permitted |
         sets[1].inheritable) != 0) {
        char held[96];
        // The high word is printed unpadded and the low word padded to eight digits, so high 1 and
        // low 0x20 print 100000020.
        snprintf(held, sizeof held, " capabilities %x%08x/%x%08x/%x%08x", sets[1].effective, sets[0].effective,
                 sets[1].permitted, sets[0].permitted, sets[1].inheritable, sets[0].inheritable);
        text += held;
    }
    return text;
}
