#pragma once

#include <sys/types.h>

#include <cstddef>

// The one place where output is written: continues short writes and retries
// writes that a signal interrupted, so no caller ever loses part of a buffer.
// Returns `length` when every byte is out, otherwise the result of the write
// that stopped it: -1 with errno set, or 0 when the descriptor took nothing.
ssize_t write_fully(int fd, const void* data, size_t length);
