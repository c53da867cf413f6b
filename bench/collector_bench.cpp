// The collector's costs beside their floors, in one run each:
//
//   collector_bench copy TRACES OUTPUT   the copier beside cat, same file,
//                                        and a bare loop with either buffer
//   collector_bench report ROOT          a whole report in a device root
//                                        beside its five tools run alone
//                                        and an empty program
//
// Benchmark options (--benchmark_...) may follow.

#include "collector/capture.h"
#include "collector/report.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace {

const char* traces;
int output_fd = -1;
int null_fd = -1;

// CPU seconds of the processes run, with the children they waited for:
// unlike wall time, hardly moved by other load on the machine.
double child_cpu_seconds;

// Starts a program with descriptor 1 (and 2 when given) replaced, and
// waits for it.
void run(const char* path, const char* const* argv, int out, int err)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (out >= 0)
        posix_spawn_file_actions_adddup2(&actions, out, 1);
    if (err >= 0)
        posix_spawn_file_actions_adddup2(&actions, err, 2);
    pid_t child;
    if (posix_spawn(&child, path, &actions, nullptr, const_cast<char* const*>(argv), environ) != 0) {
        perror(path);
        exit(1);
    }
    posix_spawn_file_actions_destroy(&actions);
    int status;
    struct rusage usage;
    wait4(child, &status, 0, &usage);
    child_cpu_seconds += usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
                         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void count_cpu_per_run(benchmark::State& state)
{
    state.counters["cpu_us_per_run"] = 1e6 * child_cpu_seconds / static_cast<double>(state.iterations());
    child_cpu_seconds = 0;
}

long long traces_size()
{
    return lseek(open(traces, O_RDONLY | O_CLOEXEC), 0, SEEK_END);
}

void BM_copy_file(benchmark::State& state)
{
    int saved = dup(1);
    for (auto _ : state) {
        state.PauseTiming();
        ftruncate(output_fd, 0);
        lseek(output_fd, 0, SEEK_SET);
        dup2(output_fd, 1);
        state.ResumeTiming();
        copy_file(traces);
        state.PauseTiming();
        dup2(saved, 1);
        state.ResumeTiming();
    }
    close(saved);
    state.SetBytesProcessed(state.iterations() * traces_size());
}

// The copier's loop with only its buffer size changed: shows how much of
// the gap to cat is the number of system calls (cat uses 128 KiB).
void BM_read_write_loop(benchmark::State& state)
{
    static char buffer[131072];
    size_t size = static_cast<size_t>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        ftruncate(output_fd, 0);
        lseek(output_fd, 0, SEEK_SET);
        state.ResumeTiming();
        int in = open(traces, O_RDONLY | O_CLOEXEC);
        ssize_t count;
        while ((count = read(in, buffer, size)) > 0)
            write(output_fd, buffer, static_cast<size_t>(count));
        close(in);
    }
    state.SetBytesProcessed(state.iterations() * traces_size());
}

void BM_cat(benchmark::State& state)
{
    const char* argv[] = {"cat", traces, nullptr};
    for (auto _ : state) {
        state.PauseTiming();
        ftruncate(output_fd, 0);
        lseek(output_fd, 0, SEEK_SET);
        state.ResumeTiming();
        run("/bin/cat", argv, output_fd, -1);
    }
    state.SetBytesProcessed(state.iterations() * traces_size());
    count_cpu_per_run(state);
}

// The collector as a whole process: start-up, privilege drop, output file,
// five sections and the traces file.
void BM_whole_report(benchmark::State& state)
{
    const char* argv[] = {"hangshot", "-o", "/sdcard/bench/report", nullptr};
    for (auto _ : state)
        run("/system/bin/hangshot", argv, null_fd, null_fd);
    count_cpu_per_run(state);
}

// What the report cannot do without: each of its tools started and waited
// for once, from the same table the collector uses.
void BM_tools_alone(benchmark::State& state)
{
    for (auto _ : state) {
        for (size_t i = 0; i < report_section_count; ++i)
            run(report_sections[i].command[0], report_sections[i].command + 1, null_fd, null_fd);
    }
    count_cpu_per_run(state);
}

// The floor of any program linked like the collector: exec, loader, exit.
void BM_empty_program(benchmark::State& state)
{
    const char* argv[] = {"empty_program", nullptr};
    for (auto _ : state)
        run("/system/bin/empty_program", argv, null_fd, null_fd);
    count_cpu_per_run(state);
}

// The kernel's price of one fork of a small process, child ending at once:
// the collector pays it once per tool.
void BM_fork_exit(benchmark::State& state)
{
    for (auto _ : state) {
        pid_t child = fork();
        if (child == 0)
            _exit(0);
        int status;
        waitpid(child, &status, 0);
    }
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (argc == 4 && strcmp(argv[1], "copy") == 0) {
        traces = argv[2];
        output_fd = open(argv[3], O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (output_fd < 0) {
            perror(argv[3]);
            return 1;
        }
        benchmark::RegisterBenchmark("copy_file", BM_copy_file)->Unit(benchmark::kMillisecond)->UseRealTime();
        benchmark::RegisterBenchmark("cat", BM_cat)->Unit(benchmark::kMillisecond)->UseRealTime();
        benchmark::RegisterBenchmark("read_write_loop", BM_read_write_loop)
            ->Arg(32768)
            ->Arg(131072)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    } else if (argc == 3 && strcmp(argv[1], "report") == 0) {
        null_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (chroot(argv[2]) < 0 || chdir("/") < 0) {
            perror(argv[2]);
            return 1;
        }
        benchmark::RegisterBenchmark("whole_report", BM_whole_report)->Unit(benchmark::kMicrosecond)->UseRealTime();
        benchmark::RegisterBenchmark("tools_alone", BM_tools_alone)->Unit(benchmark::kMicrosecond)->UseRealTime();
        benchmark::RegisterBenchmark("empty_program", BM_empty_program)->Unit(benchmark::kMicrosecond)->UseRealTime();
        benchmark::RegisterBenchmark("fork_exit", BM_fork_exit)->Unit(benchmark::kMicrosecond)->UseRealTime();
    } else {
        fprintf(stderr, "usage: %s copy TRACES OUTPUT | report ROOT\n", argv[0]);
        return 2;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
