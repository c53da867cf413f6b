#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

struct ProcessResult {
    int status = 0;         // raw wait status
    bool timed_out = false; // killed by the test's own bound
    std::string out;        // descriptor 1
    std::string err;        // descriptor 2
};

struct ProgramOptions {
    std::string cwd;             // empty: the test's own
    std::string input;           // fed on descriptor 0
    bool close_stdout = false;   // start with descriptor 1 closed
    bool close_stderr = false;   // start with descriptor 2 closed
    unsigned timeout_seconds = 20;
    // Runs in the child just before the program starts, after the standard
    // descriptors are set up: state the program inherits (a umask, limits,
    // signal dispositions, other descriptors).
    std::function<void()> before_exec;
};

// The command line that starts argv: unchanged, except that a program built
// for the machine this test runs on is put behind the emulator when the
// tests run under one (the host kernel cannot start it). For a host tool
// that starts a program itself, wrap the program's command line with this.
std::vector<std::string> program_command(const std::vector<std::string>& argv);

// Runs a program (through program_command) with its output captured,
// killing it when it overruns its bound.
ProcessResult run_program(const std::vector<std::string>& argv, const ProgramOptions& options = {});

// Runs body in a forked child with descriptors 1 and 2 captured and standard
// output unbuffered, bounded like run_program. The child exits with body's
// result. Keeps signal and descriptor changes out of the test process.
ProcessResult run_in_child(const std::function<int()>& body, unsigned timeout_seconds = 20);

// The records that the host log library prints on standard error, in
// either Debian release's format, as "TAG P text" (the time and the ids
// dropped), so that whole standard-error texts can be compared.
std::string without_record_stamps(const std::string& err);

bool exited_with(const ProcessResult& result, int code);

// Whether process id ends (a zombie, or gone) within two seconds.
bool ended_soon(pid_t id);
