#pragma once

// A helper the report sequence does not use, kept in the program for
// reports that want it.

// Copies each regular file directly in the folder at path to descriptor 1,
// in the order the folder lists them, each followed by a newline (after the
// copier's own). Sub-folders, other types and entries whose type the file
// system does not report are skipped, as are names too long to join to the
// path, with a message on standard error. Copies and newlines are written
// straight to descriptor 1, so they keep their order.
void dump_directory(const char* path);
