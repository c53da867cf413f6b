/*
 * Filesystem helpers for the tests: temporary folders and their removal, whole-file reads and
 * writes, a listing of a folder's regular files with their contents, the search for a report named
 * by a time stamp, and the draining of a descriptor until it stays quiet.
 */
#include "tests/support/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

std::string make_temp_dir()
{
    char pattern[] = "/tmp/hangtools-test-XXXXXX";
    // A failure aborts the whole test program.
    if (mkdtemp(pattern) == nullptr) {
        perror("mkdtemp");
        abort();
    }
    // Widens the 0700 that mkdtemp gives to 0777.
    chmod(pattern, 0777);
    return pattern;
}

void remove_tree(const std::string& path)
{
    // FTW_DEPTH visits the entries before their folder, so each folder is empty when it is
    // removed; FTW_PHYS removes symlinks themselves rather than following them. A failing remove
    // stops the walk.
    nftw(
        path.c_str(),
        [](const char* entry, const struct stat*, int, struct FTW*) { return remove(entry); },
        16, FTW_DEPTH | FTW_PHYS);
}

std::string read_file(const std::string& path)
{
    // A missing file gives an empty string, since the failed stream yields no content.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

void write_file(const std::string& path, const std::string& content, mode_t mode)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
    chmod(path.c_str(), mode);
}

void write_script(const std::string& path, const std::string& body)
{
    write_file(path, "#!/bin/sh\n" + body, 0755);
}

Files folder_files(const std::string& folder)
{
    Files files;
    DIR* listing = opendir(folder.c_str());
    // A folder that cannot be opened gives an empty map; lstat does not follow links, so symlinks
    // and subfolders are skipped.
    while (struct dirent* entry = listing != nullptr ? readdir(listing) : nullptr) {
        std::string path = folder + "/" + entry->d_name;
        struct stat status;
        if (lstat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode))
            files[entry->d_name] = read_file(path);
    }
    if (listing != nullptr)
        closedir(listing);
    return files;
}

std::string stamped_report(const std::string& prefix, time_t from, time_t to)
{
    // The seconds from from to to are tried in order, so the earliest existing stamp wins; an
    // empty string comes back when there is none.
    for (time_t t = from; t <= to; ++t) {
        struct tm local;
        localtime_r(&t, &local);
        char stamp[32];
        strftime(stamp, sizeof stamp, "-%Y-%m-%d-%H-%M-%S.txt", &local);
        if (access((prefix + stamp).c_str(), F_OK) == 0)
            return prefix + stamp;
    }
    return "";
}

std::string drain(int fd)
{
    std::string received;
    char chunk[65536];
    // Stops after 1000 empty polls of 10 ms in a row (about 10 seconds of quiet), at end of file
    // or on a read error; any data resets the count.
    for (int idle = 0; idle < 1000;) {
        struct pollfd readable = {fd, POLLIN, 0};
        if (poll(&readable, 1, 10) <= 0) {
            ++idle;
            continue;
        }
        ssize_t count = read(fd, chunk, sizeof chunk);
        if (count <= 0)
            break;
        received.append(chunk, static_cast<size_t>(count));
        idle = 0;
    }
    return received;
}
