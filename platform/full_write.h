#pragma once

#include <sys/types.h>

#include <cstddef>

// The one place where output is written: continues short writes, retries
// writes that a signal interrupted, and waits for a non-blocking descriptor
// to take more instead of giving up at EAGAIN, so no caller ever loses part
// of a buffer. Returns `length` when every byte is out, otherwise the result
// of the write that stopped it: -1 with errno set, or 0 when the descriptor
// took nothing. When `written` is given it receives the bytes that did go
// out, also when the write stopped part-way.
ssize_t write_fully(int fd, const void* data, size_t length, size_t* written = nullptr);
