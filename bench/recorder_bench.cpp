// The recorder's read loop, timed in-process over a kernel-log script held
// in memory, writing to a file on a memory filesystem. Counts what the loop
// does apart from time: write calls, renames, names built and heap
// allocations.
//
//   recorder_bench SCRIPT OUTPUT [benchmark options]

#include "recorder/output.h"
#include "recorder/read_loop.h"
#include "recorder/settings.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

long long write_calls, rename_calls, names_built, allocations, resizes, releases;

} // namespace

// Every write the loop makes goes through here (linked with --wrap=write).
extern "C" ssize_t __real_write(int fd, const void* data, size_t length);
extern "C" ssize_t __wrap_write(int fd, const void* data, size_t length)
{
    ++write_calls;
    return __real_write(fd, data, length);
}

extern "C" int __real_rename(const char* source, const char* target);
extern "C" int __wrap_rename(const char* source, const char* target)
{
    ++rename_calls;
    return __real_rename(source, target);
}

// Rotation names: each is one heap block, freed by the caller.
extern "C" int __wrap_asprintf(char** result, const char* format, ...)
{
    ++names_built;
    va_list arguments;
    va_start(arguments, format);
    int length = vasprintf(result, format, arguments);
    va_end(arguments);
    return length;
}

// The C library's allocator, counted: asprintf inside the C library comes
// here too. A block grown or shrunk in place of a new one is a resize.
extern "C" void* __libc_malloc(size_t);
extern "C" void* __libc_calloc(size_t, size_t);
extern "C" void* __libc_realloc(void*, size_t);
extern "C" void __libc_free(void*);
extern "C" void* malloc(size_t size)
{
    ++allocations;
    return __libc_malloc(size);
}
extern "C" void* calloc(size_t count, size_t size)
{
    ++allocations;
    return __libc_calloc(count, size);
}
extern "C" void* realloc(void* block, size_t size)
{
    ++(block == nullptr ? allocations : resizes);
    return __libc_realloc(block, size);
}
extern "C" void free(void* block)
{
    if (block != nullptr)
        ++releases;
    __libc_free(block);
}

namespace {

std::vector<char> script;
size_t script_position;
std::string output_path;
long long input_lines, kept_lines;

// Hands out the script the way a pipe would: as much as the room allows,
// then a failed read at its end, as an unreadable kernel log gives.
int scripted_read(int, char* buffer, int room)
{
    size_t left = script.size() - script_position;
    if (left == 0) {
        errno = EIO;
        return -1;
    }
    size_t take = left < static_cast<size_t>(room) ? left : static_cast<size_t>(room);
    memcpy(buffer, script.data() + script_position, take);
    script_position += take;
    return static_cast<int>(take);
}

void load_script(const char* path)
{
    FILE* file = fopen(path, "rb");
    if (file == nullptr) {
        perror(path);
        exit(2);
    }
    char block[65536];
    size_t count;
    while ((count = fread(block, 1, sizeof block, file)) > 0)
        script.insert(script.end(), block, block + count);
    fclose(file);
    // Counted independently of the recorder: the script's lines all start
    // with "<digit>", kept below the default level 5.
    for (size_t start = 0; start < script.size();) {
        const char* newline = static_cast<const char*>(
            memchr(script.data() + start, '\n', script.size() - start));
        size_t end = newline ? static_cast<size_t>(newline - script.data()) + 1 : script.size();
        ++input_lines;
        if (end - start > 2 && script[start + 1] >= '0' && script[start + 1] < '5')
            ++kept_lines;
        start = end;
    }
}

void remove_outputs()
{
    unlink(output_path.c_str());
    for (int number = 1; number <= 4; ++number)
        unlink((output_path + "." + std::to_string(number)).c_str());
}

// range(0): the rotate threshold in KiB (0: never rotates); 4 older copies.
void BM_record_kernel_log(benchmark::State& state)
{
    long long writes = 0, renames = 0, names = 0, allocated = 0, resized = 0, released = 0;
    for (auto _ : state) {
        state.PauseTiming();
        remove_outputs();
        settings = RecorderSettings{};
        settings.output_path = output_path.c_str();
        settings.rotate_threshold = static_cast<int>(state.range(0));
        open_output();
        script_position = 0;
        long long w = write_calls, r = rename_calls, n = names_built, a = allocations, z = resizes,
                  f = releases;
        state.ResumeTiming();

        record_kernel_log(scripted_read);

        state.PauseTiming();
        writes += write_calls - w;
        renames += rename_calls - r;
        names += names_built - n;
        allocated += allocations - a;
        resized += resizes - z;
        released += releases - f;
        close(settings.output_fd);
        state.ResumeTiming();
    }
    double runs = static_cast<double>(state.iterations());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(script.size()));
    state.counters["lines_per_s"] = benchmark::Counter(input_lines * runs, benchmark::Counter::kIsRate);
    state.counters["writes_per_kept_line"] = writes / (kept_lines * runs);
    state.counters["renames_per_run"] = renames / runs;
    state.counters["names_per_run"] = names / runs;
    state.counters["allocs_per_run"] = allocated / runs;
    state.counters["resizes_per_run"] = resized / runs;
    state.counters["frees_per_run"] = released / runs;
    state.counters["input_lines"] = static_cast<double>(input_lines);
    state.counters["kept_lines"] = static_cast<double>(kept_lines);
}
BENCHMARK(BM_record_kernel_log)->Arg(0)->Arg(1024)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (argc != 3) {
        fprintf(stderr, "usage: %s SCRIPT OUTPUT [benchmark options]\n", argv[0]);
        return 2;
    }
    load_script(argv[1]);
    output_path = argv[2];
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    remove_outputs();
    return 0;
}
