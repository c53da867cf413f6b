/*
 * Runs programs and test bodies in forked children and returns their wait status and output.
 * Descriptors 0, 1 and 2 are files in a temporary folder. run_program and run_in_child both go
 * through run_captured, which forks, runs the child's function and polls with wait_bounded until
 * the child ends or its time is up. program_command adds the emulator only for ELF files built for
 * the same machine as the test executable. The remaining functions check a finished run.
 */
#include "tests/support/process.h"

#include "tests/support/files.h"

#include <elf.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <regex>
#include <thread>

namespace {

// Empty in a native build; in a cross build, the emulator's command line.
const char* const emulator[] = {TARGET_EMULATOR nullptr};

// The ELF machine a file is built for, 0 when it is no ELF file (a script,
// a missing file).
Elf32_Half elf_machine(const char* path)
{
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    // e_ident and e_type come before e_machine in both ELF classes.
    unsigned char header[EI_NIDENT + 2 * sizeof(Elf32_Half)];
    ssize_t got = read(fd, header, sizeof header);
    close(fd);
    if (got != static_cast<ssize_t>(sizeof header) || memcmp(header, ELFMAG, SELFMAG) != 0)
        return 0;
    Elf32_Half machine;
    memcpy(&machine, header + EI_NIDENT + sizeof(Elf32_Half), sizeof machine);
    return machine;
}

// Under the emulator, /proc/self/exe is the emulated test executable.
bool built_for_this_machine(const std::string& path)
{
    // Computed on the first call only. A file whose machine reads as 0, such as a script, never
    // matches and is run as given.
    static const Elf32_Half own_machine = elf_machine("/proc/self/exe");
    return own_machine != 0 && elf_machine(path.c_str()) == own_machine;
}

// Waits for child, killing it once the bound has passed.
int wait_bounded(pid_t child, unsigned timeout_seconds, bool& timed_out)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_seconds);
    int status = 0;
    for (;;) {
        // waitpid returns 0 while the child still runs; the child's pid or an error ends the loop.
        pid_t done = waitpid(child, &status, WNOHANG);
        if (done == child || done < 0)
            return status;
        if (std::chrono::steady_clock::now() >= deadline) {
            timed_out = true;
            kill(child, SIGKILL);
            // The blocking wait reaps the killed child, so status records SIGKILL and no zombie is
            // left.
            waitpid(child, &status, 0);
            return status;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

ProcessResult run_captured(const std::function<void()>& in_child, const std::string& input,
                           unsigned timeout_seconds)
{
    std::string dir = make_temp_dir();
    std::string in_path = dir + "/in", out_path = dir + "/out", err_path = dir + "/err";
    write_file(in_path, input);
    // Flushes pending stdio output first, so the child cannot write the parent's buffered text a
    // second time when it flushes.
    fflush(nullptr);
    pid_t child = fork();
    if (child == 0) {
        // dup2 gives the copy no close-on-exec flag, so descriptors 0 to 2 survive execv and only
        // the originals close.
        dup2(open(in_path.c_str(), O_RDONLY | O_CLOEXEC), 0);
        dup2(open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600), 1);
        dup2(open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600), 2);
        in_child();
        // Reached only when in_child returns, as after a failed execv.
        _exit(127);
    }
    ProcessResult result;
    result.status = wait_bounded(child, timeout_seconds, result.timed_out);
    result.out = read_file(out_path);
    result.err = read_file(err_path);
    remove_tree(dir);
    return result;
}

} // namespace

std::vector<std::string> program_command(const std::vector<std::string>& argv)
{
    if (emulator[0] == nullptr || argv.empty() || !built_for_this_machine(argv[0]))
        return argv;
    // end - 1 leaves out the closing nullptr. With emulator {E, nullptr} and argv {P, a}, command
    // is {E, P, a}.
    std::vector<std::string> command(std::begin(emulator), std::end(emulator) - 1);
    command.insert(command.end(), argv.begin(), argv.end());
    return command;
}

ProcessResult run_program(const std::vector<std::string>& program_argv, const ProgramOptions& options)
{
    std::vector<std::string> argv = program_command(program_argv);
    return run_captured(
        [&] {
            // 126 marks a folder the child could not enter, apart from 127 for a program that
            // could not start.
            if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0)
                _exit(126);
            std::vector<char*> args;
            for (const std::string& arg : argv)
                args.push_back(const_cast<char*>(arg.c_str()));
            args.push_back(nullptr);
            // The closes come after the redirection, so the program starts with these descriptors
            // closed. A descriptor that before_exec opens takes the lowest free number, which may
            // be 1 or 2.
            if (options.close_stdout)
                close(1);
            if (options.close_stderr)
                close(2);
            if (options.before_exec)
                options.before_exec();
            execv(args[0], args.data());
            // perror writes to the captured error file; run_captured then ends the child with 127.
            perror("execv");
        },
        options.input, options.timeout_seconds);
}

ProcessResult run_in_child(const std::function<int()>& body, unsigned timeout_seconds)
{
    return run_captured(
        [&] {
            setvbuf(stdout, nullptr, _IONBF, 0);
            int code = body();
            // _exit passes on body's code and skips the exit handlers and static destructors
            // copied from the test process, so stdio is flushed by hand first.
            fflush(nullptr);
            _exit(code);
        },
        "", timeout_seconds);
}

std::string without_record_stamps(const std::string& err)
{
    // Debian 12's library: "TAG P MM-DD HH:MM:SS PID TID text".
    static const std::regex older(R"(^(\S+ [VDIWEF]) \d\d-\d\d \d\d:\d\d:\d\d +\d+ +\d+ )",
                                  std::regex::multiline);
    // Debian 13's: "MM-DD HH:MM:SS.mmm PID TID P TAG: text", the tag padded
    // with spaces to eight characters.
    static const std::regex newer(
        R"(^\d\d-\d\d \d\d:\d\d:\d\d\.\d\d\d +\d+ +\d+ ([VDIWEF]) (\S+) *: )", std::regex::multiline);
    return std::regex_replace(std::regex_replace(err, older, "$1 "), newer, "$2 $1 ");
}

bool exited_with(const ProcessResult& result, int code)
{
    // A run killed at its bound never counts, whatever status SIGKILL left.
    return !result.timed_out && WIFEXITED(result.status) && WEXITSTATUS(result.status) == code;
}

bool ended_soon(pid_t id)
{
    // 200 tries, 10 ms apart, give the two-second bound.
    for (int wait = 0; wait < 200; ++wait) {
        std::string stat = read_file("/proc/" + std::to_string(id) + "/stat");
        // The state letter follows the last ") ", because the command name in parentheses may
        // itself hold one. A process that is gone leaves the read empty, and no ") " is found.
        size_t state = stat.rfind(") ");
        if (state == std::string::npos || stat[state + 2] == 'Z')
            return true;
        usleep(10000);
    }
    return false;
}
