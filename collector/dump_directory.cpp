/*
 * Walks one folder with readdir and hands each regular entry, joined to the folder's path, to the
 * copier; a second newline follows each copy.
 */
#include "collector/dump_directory.h"

#include "collector/copier.h"
#include "collector/report_writer.h"

#include <dirent.h>

#include <cstdio>

void dump_directory(const char* path)
{
    DIR* folder = opendir(path);
    if (folder == nullptr) {
        fprintf(stderr, "could not open directory %s\n", path);
        return;
    }
    // "." and ".." fail this test as folders, so they are never copied.
    while (const struct dirent* entry = readdir(folder)) {
        if (entry->d_type != DT_REG)
            continue;
        char entry_path[4096];
        int length = snprintf(entry_path, sizeof entry_path, "%s/%s", path, entry->d_name);
        // A cut path would name some other file, or none; never copy that.
        if (length < 0 || static_cast<size_t>(length) >= sizeof entry_path) {
            fprintf(stderr, "skipping %s/%s: path too long\n", path, entry->d_name);
            continue;
        }
        // The result is ignored: an entry that cannot be opened gets only the newline below.
        copy_file(entry_path);
        write_to_report("\n", 1);
    }
    closedir(folder);
}
