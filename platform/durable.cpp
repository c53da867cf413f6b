/*
 * Syncs a descriptor to disk only when fstat shows a regular file, and syncs the folder that holds
 * a path by opening it as a directory.
 */
#include "platform/durable.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

int sync_regular_file(int fd)
{
    struct stat status;
    if (fstat(fd, &status) != 0)
        return -1;
    if (!S_ISREG(status.st_mode))
        return 0;
    return fsync(fd);
}

std::string folder_of(const char* path)
{
    const char* slash = strrchr(path, '/');
    return slash == nullptr ? "." : slash == path ? "/" : std::string(path, slash);
}

int sync_folder_of(const char* path)
{
    int fd = open(folder_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    int result = fsync(fd);
    // Saved so that close cannot replace the errno of a failed fsync.
    int reason = errno;
    close(fd);
    errno = reason;
    return result;
}
