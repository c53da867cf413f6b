#include "collector/routing.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
    int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return fd;
    // Started with descriptor 1 closed, the open hands us 1 itself: keep it.
    if (fd != 1) {
        dup2(fd, 1);
        close(fd);
    }
    return 0;
}
