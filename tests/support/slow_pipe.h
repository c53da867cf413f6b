#pragma once

#include <functional>
#include <string>

// Calls writer with the write end of a small pipe that another thread
// drains a few hundred bytes at a time, so that writes into it block and
// come back short; returns everything that came out of the pipe. With
// signal_storm, a signal every millisecond (SIGUSR1, its handler installed
// without SA_RESTART) interrupts the writes meanwhile. The writer must close
// any copies it makes of the descriptor (after dup2, say) before returning.
// Changes signal handling: call it in a child (run_in_child).
std::string through_slow_pipe(const std::function<void(int fd)>& writer, bool signal_storm);

// size bytes of every value, zero bytes included, none in step with a
// buffer's size: data that shows a byte lost, doubled or moved.
std::string binary_content(size_t size);
