#pragma once

#include <functional>
#include <string>

// Calls writer with the write end of a small pipe that a thread drains a
// few hundred bytes at a time (writes block and come back short); returns
// what came out. With signal_storm, SIGUSR1 without SA_RESTART interrupts
// the writes every millisecond: call it in a child. The writer closes any
// copies it makes of the descriptor before it returns.
std::string through_slow_pipe(const std::function<void(int fd)>& writer, bool signal_storm);

// size bytes of every value, zero bytes included, none in step with a
// buffer's size: data that shows a byte lost, doubled or moved.
std::string binary_content(size_t size);
