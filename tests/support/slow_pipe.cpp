/*
 * Drives a writer through a small pipe that a reader thread empties slowly, and optionally through
 * a storm of SIGUSR1 that interrupts its writes. The ending order matters: the storm stops first,
 * then the write end closes, which ends the reader.
 */
#include "tests/support/slow_pipe.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <thread>

std::string binary_content(size_t size)
{
    std::string content(size, '\0');
    for (size_t i = 0; i < size; ++i)
        content[i] = static_cast<char>((i * 7919) % 251);
    return content;
}

std::string through_slow_pipe(const std::function<void(int fd)>& writer, bool signal_storm)
{
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0)
        return "pipe failed";
    // One page of pipe fills quickly, so writes block and come back short.
    fcntl(pipe_fds[1], F_SETPIPE_SZ, 4096);
    std::string received;
    std::thread reader([&] {
        char chunk[700];
        ssize_t got;
        // read returns 0 only when every write end is closed; a read that fails is tried again.
        while ((got = read(pipe_fds[0], chunk, sizeof chunk)) != 0) {
            if (got > 0)
                received.append(chunk, static_cast<size_t>(got));
            usleep(10);
        }
    });
    // SIGUSR1 from a thread of its own, not an interval timer: the
    // collector's watchdog owns SIGALRM and the one real-time timer.
    std::atomic<bool> storming{signal_storm};
    std::thread storm;
    if (signal_storm) {
        struct sigaction action = {};
        action.sa_handler = [](int) {};
        sigaction(SIGUSR1, &action, nullptr);
        // The calling thread runs writer, so the signals land on its writes.
        pthread_t writer_thread = pthread_self();
        storm = std::thread([&storming, writer_thread] {
            while (storming) {
                pthread_kill(writer_thread, SIGUSR1);
                usleep(1000);
            }
        });
    }
    writer(pipe_fds[1]);
    storming = false;
    if (storm.joinable())
        storm.join();
    // Closing the last write end lets the reader see end of file.
    close(pipe_fds[1]);
    reader.join();
    close(pipe_fds[0]);
    return received;
}
