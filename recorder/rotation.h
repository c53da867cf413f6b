#pragma once

#include <sys/stat.h>

// Rotation of the recording by size: the live file's renames into its
// numbered copies, the fresh file that follows, and the syncs that put all
// of it on the disk. Works on the output path and rotate count of the
// settings.

// Syncs the live file (its bytes on the disk before it is renamed), moves
// path to path.1, path.1 to path.2 ... up to the rotate count, opens the
// file to go on with (see below), then syncs the folder, so that the new
// names survive a power cut too. A failed rename or sync is named on
// standard error and rotation goes on. `live` is the live file's status;
// its descriptor stays open throughout: while it does, no other file can
// take its device and inode number.
//
// Returns the descriptor to go on with: one this rotation created (live_fd
// is then closed), or live_fd itself where the live file is still at the
// name (its rename failed, or -n 0 renamed nothing), be it directly or
// through the link the user named at the start. Nothing else: no file is
// opened through a link (the folder, opened read-only only to sync it, is
// reached by the user's name). The folder may belong to another user, who
// can put a link or a file of their own at the name between the renames
// and this open, and root must not append kernel lines wherever that
// points. Otherwise -1
// with errno set: ELOOP for a link to something else, EEXIST for any other
// file, or the open's own reason.
int rotate_files(int live_fd, const struct stat& live);

// Syncs the output at a stop: a regular file only. A failure is named on
// standard error; `name` says which file it is.
void sync_recording(int fd, const char* name);
