#pragma once

// A process's identity in one line, "ruid/euid/suid:rgid/egid/sgid groups
// g1,g2", as the traced collector notes it for each tool it starts.

#include <unistd.h>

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
    int count = getgroups(64, groups);
    for (int i = 0; i < count; ++i)
        text += (i == 0 ? " groups " : ",") + std::to_string(groups[i]);
    return text;
}
