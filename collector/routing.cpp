#include "collector/routing.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

void compose_output_path(char* path, const char* name, const struct tm* stamp_time)
{
    char stamp[260] = "";
    if (stamp_time != nullptr)
        strftime(stamp, sizeof stamp, "-%Y-%m-%d-%H-%M-%S", stamp_time);
    snprintf(path, output_path_size, "%s%s.txt", name, stamp);
}

void make_parent_directories(char* path)
{
    // A leading '/' names the root, which always exists.
    char* scan = path[0] == '/' ? path + 1 : path;
    while (*scan != '\0') {
        char* slash = strchr(scan, '/');
        if (slash == nullptr)
            break;
        *slash = '\0';
        mkdir(path, 0775);
        *slash = '/';
        scan = slash + 1;
    }
}

int route_output_to(const char* path)
{
    // Without blocking: a FIFO at the name with nobody reading it would
    // hold us in the open for ever.
    int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK, 0644);
    if (fd < 0)
        return fd;
    // The tools inherit the descriptor, and few of them would cope with a
    // non-blocking one; our own writes cope either way.
    int flags = fcntl(fd, F_GETFL);
    if (flags >= 0)
        fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    // The start-up guard keeps descriptors 0 to 2 open, so the file comes
    // with a higher number; were it 1, closing it would close the report.
    if (fd != 1) {
        dup2(fd, 1);
        close(fd);
    }
    return 0;
}

const char* report_open_failure(const char* path, int error)
{
    struct stat node;
    if (error == ENXIO && stat(path, &node) == 0 && S_ISFIFO(node.st_mode))
        return "it is a FIFO that no process reads";
    return strerror(error);
}
