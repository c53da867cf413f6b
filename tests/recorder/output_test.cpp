#include "recorder/output.h"
#include "recorder/read_loop.h"
#include "recorder/settings.h"

#include "tests/recorder/recording.h"
#include "tests/recorder/recording_test.h"
#include "tests/recorder/seams.h"
#include "tests/support/child_seen.h"
#include "tests/support/files.h"
#include "tests/support/process.h"
#include "tests/support/texts.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// Lines first to end - 1 as one run, as the read loop hands them over.
int write_lines(int first, int end)
{
    std::string run = lines64(first, end);
    return write_output_lines(run.data(), run.size());
}

using Output = RecordingTest;

// A live file one line short of a KiB: the next line rotates it.
const std::string live = lines64(100, 115);

// The recording is created for its owner alone (under umask 0 here); each
// rotation renames the copies that exist, and reports a rename that failed
// for a reason other than a missing copy. Standard output never rotates.
TEST_F(Output, RotationRenamesTheCopiesThatExist)
{
    // A file cannot replace a folder that holds something.
    auto folder_in_the_way = [&](const std::string& name) {
        return [&, name] {
            mkdir((dir + "/" + name).c_str(), 0700);
            write_file(dir + "/" + name + "/keep", "");
        };
    };
    // After the start, another user who may write the folder replaces the
    // live file; a link there must never be followed by a rotation.
    const std::string precious = dir + "/ro/precious";
    auto replaced_by = [&](const std::string& what, bool rename_fails) {
        return [&, what, rename_fails] {
            unlink(path.c_str());
            if (what == "link")
                symlink(precious.c_str(), path.c_str());
            else
                write_file(path, "theirs\n");
            if (rename_fails)
                folder_in_the_way("log.1")();
        };
    };
    struct Case {
        const char* what;
        Files before;
        int count, threshold_kib;
        int lines;
        Files after;
        std::string err = "";
        std::function<void()> set_up = nullptr;
        std::string out = ""; // what went to standard output
        std::function<void()> after_open = nullptr;
    } cases[] = {
        {"standard output", {}, 4, 1, 40, {}, "", [&] { settings.output_path = nullptr; }, lines64(0, 40)},
        {"right after the line that reaches the threshold", {}, 4, 1, 20,
         {{"log", lines64(16, 20)}, {"log.1", lines64(0, 16)}}},
        {"gaps stay gaps", {{"log", live}, {"log.1", "one\n"}, {"log.3", "three\n"}}, 4, 1, 1,
         {{"log", ""}, {"log.1", live + line64(0)}, {"log.2", "one\n"}, {"log.4", "three\n"}}},
        {"a failed rename is reported and rotation goes on", {{"log", live}, {"log.1", "one\n"}, {"log.3", "three\n"}},
         4, 1, 1, {{"log", ""}, {"log.1", live + line64(0)}, {"log.2", "one\n"}, {"log.3", "three\n"}},
         "while rotating log files: Is a directory\n", folder_in_the_way("log.4")},
        // The live file that cannot be renamed is reopened as it is.
        {"the live file's rename fails", {{"log", live}}, 1, 1, 1, {{"log", live + line64(0)}},
         "while rotating log files: Is a directory\n", folder_in_the_way("log.1")},
        {"a second start appends and counts from the file's size", {{"log", lines64(0, 10)}}, 4, 1, 10,
         {{"log", lines64(6, 10)}, {"log.1", lines64(0, 10) + lines64(0, 6)}}},
        {"count 0 reopens the same file", {}, 0, 1, 20, {{"log", lines64(0, 20)}}},
        // The oldest copy is replaced; copies past the count and names that
        // "%d" does not write are not copies of this rotation.
        {"the oldest replaced, past the count, and not copies",
         {{"log", live}, {"log.1", "one\n"}, {"log.2", "two\n"}, {"log.3", "three\n"}, {"log.01", "zero one\n"},
          {"log.1x", "x\n"}, {"log.", "dot\n"}, {"logx.1", "other\n"}},
         2, 1, 1,
         {{"log", ""}, {"log.1", live + line64(0)}, {"log.2", "one\n"}, {"log.3", "three\n"},
          {"log.01", "zero one\n"}, {"log.1x", "x\n"}, {"log.", "dot\n"}, {"logx.1", "other\n"}}},
        // Counts above 64 rename what one listing of the folder finds.
        {"listed: gaps, past the count, and not copies",
         {{"log", live}, {"log.1", "one\n"}, {"log.2", "two\n"}, {"log.99", "ninety-nine\n"},
          {"log.100", "replaced\n"}, {"log.101", "past\n"}, {"log.01", "zero one\n"}, {"log.1x", "x\n"}},
         100, 1, 1,
         {{"log", ""}, {"log.1", live + line64(0)}, {"log.2", "one\n"}, {"log.3", "two\n"}, {"log.100", "ninety-nine\n"},
          {"log.101", "past\n"}, {"log.01", "zero one\n"}, {"log.1x", "x\n"}}},
        // The largest count costs what exists: trying every number would
        // take an hour.
        {"the largest count",
         {{"log", live}, {"log.1", "one\n"}, {"log.2147483646", "oldest\n"}, {"log.2147483647", "replaced\n"}},
         INT_MAX, 1, 1,
         {{"log", ""}, {"log.1", live + line64(0)}, {"log.2", "one\n"}, {"log.2147483647", "oldest\n"}}},
        // Each rotation closes the old descriptor: under a low limit a leak
        // would soon make the reopen fail and stop the recorder.
        {"many rotations under a low descriptor limit", {}, 1, 1, 1603,
         {{"log", lines64(1600, 1603)}, {"log.1", lines64(1584, 1600)}}, "",
         [] {
             struct rlimit limit = {16, 16};
             setrlimit(RLIMIT_NOFILE, &limit);
         }},
        // A last line cut by a killed run is ended before anything follows;
        // a marker line's zero byte ends a line too.
        {"an unfinished last line", {{"log", "<3>cut"}}, 4, 0, 2, {{"log", "<3>cut\n" + lines64(0, 2)}}},
        {"a section's marker last", {{"log", start_marker}}, 4, 0, 1, {{"log", start_marker + line64(0)}}},
        // A rotation goes on with a file it creates, or with the very file
        // it had open: the live file whose rename failed, the one -n 0 keeps
        // (also through the link the user named at the start).
        {"-n 0 through the link named at the start", {{"real", ""}}, 0, 1, 20, {{"real", lines64(0, 20)}}, "",
         [&] { symlink((dir + "/real").c_str(), path.c_str()); }},
        {"-n 0, a link where the live file was", {{"log", live}}, 0, 1, 1, {},
         "refused: Too many levels of symbolic links\n", nullptr, "", replaced_by("link", false)},
        {"a link at the name after the renames", {{"log", live}}, 1, 1, 1, {},
         "while rotating log files: Is a directory\nrefused: Too many levels of symbolic links\n", nullptr, "",
         replaced_by("link", true)},
        {"another file at the name after the renames", {{"log", live}}, 1, 1, 1, {{"log", "theirs\n"}},
         "while rotating log files: Is a directory\nrefused: File exists\n", nullptr, "",
         replaced_by("file", true)},
        // The live file is synced before its renames, the folder after the
        // fresh file's open; a sync that fails is said, as a lost line is
        // counted: the recording goes on.
        {"failed syncs", {}, 4, 1, 20, {{"log", lines64(16, 20)}, {"log.1", lines64(0, 16)}},
         "syncing " + path + ": Input/output error\nsyncing " + dir + ": Input/output error\n",
         [] { fail_syncs(); }},
        // A newline the old file was still owed (it ended inside a line on a
        // full disk) is not the fresh file's to receive.
        {"a newline owed to the old file", {{"log", "<3>cut"}}, 4, 1, 20, {{"log", ""}, {"log.1", "<3>cut"}}, "",
         [] { limit_file_size(6); }},
    };
    for (const Case& c : cases) {
        remove_tree(dir);
        mkdir(dir.c_str(), 0777);
        for (const auto& [name, content] : c.before)
            write_file(dir + "/" + name, content);
        mkdir((dir + "/ro").c_str(), 0700);
        write_file(precious, "precious\n", 0600);
        settings.rotate_count = c.count;
        settings.rotate_threshold = c.threshold_kib;
        ProcessResult result = run_in_child([&] {
            umask(0);
            if (c.set_up)
                c.set_up();
            if (open_output() < 0)
                return 2;
            if (c.after_open)
                c.after_open();
            if (write_lines(0, c.lines) < 0) {
                fprintf(stderr, "refused: %s\n", strerror(errno));
                return 3;
            }
            return 0;
        }, 10);
        EXPECT_TRUE(exited_with(result, c.after_open ? 3 : 0)) << c.what;
        EXPECT_EQ(read_file(precious), "precious\n") << c.what << ": written through a link";
        EXPECT_EQ(result.out, c.out) << c.what;
        EXPECT_EQ(result.err, c.err) << c.what;
        EXPECT_EQ(folder_files(dir), c.after) << c.what;
        struct stat status;
        if (c.before.count("log") == 0 && lstat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode)) {
            EXPECT_EQ(status.st_mode & 07777, 0600u) << c.what << ": made for its owner alone";
        }
    }
}

// Sparse files: just past 2 GiB the low 32 bits read as a negative size,
// just past 4 GiB as a tiny one; a 32-bit off_t could not even stat them.
// Their zero bytes do not end a line: a newline goes first.
TEST_F(Output, FilesPastTwoAndFourGibAreAppendedToAndRotateAfterTheirNextLine)
{
    const std::pair<long long, int> cases[] = {{(2LL << 30) + 1, 100}, {3LL << 30, 3 << 20}, {(4LL << 30) + 1, 100}};
    for (auto [size, threshold_kib] : cases) {
        write_file(path, "");
        ASSERT_EQ(truncate(path.c_str(), size), 0);
        settings.rotate_threshold = threshold_kib;
        EXPECT_TRUE(exited_with(run_in_child([] { return open_output() < 0 ? 2 : write_lines(0, 1) < 0 ? 3 : 0; }), 0))
            << size;
        char appended[66] = {};
        int fd = open((path + ".1").c_str(), O_RDONLY);
        EXPECT_EQ(pread(fd, appended, sizeof appended, size), 65) << size << ": what follows the old end";
        close(fd);
        EXPECT_EQ(appended, "\n" + line64(0)) << size;
        EXPECT_EQ(read_file(path), "");
        unlink((path + ".1").c_str());
    }
}

// A line a full disk took only part of is taken back out, so that no line
// is appended to a fragment: in the recorder's own file and in a standard
// output without O_APPEND, which must not be left a hole. The newline that
// ends a cut last line is owed until there is room, then goes in first.
TEST_F(Output, LineThatCannotBeWrittenWholeIsTakenBackOut)
{
    std::string redirected = dir + "/stdout";
    // A standard output opened at the start of a longer file: what follows
    // the write is not ours to cut, so the fragment stays there.
    const std::string longer(2000, 'z');
    const rlim_t ten_lines_and_more = 10 * 64 + 30;
    const std::string shorter = "<3>a\n<3>b\n<3>c\n";
    struct Case {
        const char* what;
        int flags; // for a redirected standard output; -1: the recorder's own file
        std::string before;
        rlim_t limit;
        std::string after;
        long long counted = 14 * 64; // the recorder's own file; standard output has no count to see
        std::string shorter = ""; // lines after line 11 in the same call
    } cases[] = {
        {"the recorder's own file", -1, "", ten_lines_and_more, lines64(0, 10) + lines64(12, 14)},
        {"standard output at a file's end", O_TRUNC, "", ten_lines_and_more, lines64(0, 10) + lines64(12, 14)},
        {"standard output inside a longer file", 0, longer, ten_lines_and_more,
         lines64(0, 10) + line64(10).substr(0, 30) + lines64(12, 14) + longer.substr(10 * 64 + 30 + 2 * 64)},
        {"a cut last line on a full disk", -1, "<3>cut", 6, "<3>cut\n" + lines64(12, 14), 6 + 1 + 14 * 64},
        // They go into the room that taking the cut line back freed, as
        // they would have, each written alone.
        {"shorter lines after the cut one", -1, "", ten_lines_and_more, lines64(0, 10) + shorter + lines64(12, 14),
         14 * 64 + static_cast<long long>(shorter.size()), shorter},
    };
    for (const Case& c : cases) {
        bool own_file = c.flags < 0;
        unlink(path.c_str());
        if (!own_file || !c.before.empty())
            write_file(own_file ? path : redirected, c.before);
        SeenResult result = run_in_child_seeing([&](std::string& counted) {
            limit_file_size(c.limit);
            if (!own_file) {
                settings.output_path = nullptr;
                dup2(open(redirected.c_str(), O_WRONLY | c.flags), 1);
            }
            open_output();
            std::string first = lines64(0, 12) + c.shorter;
            write_output_lines(first.data(), first.size());
            limit_file_size(RLIM_INFINITY);
            write_lines(12, 14);
            counted = read_file(own_file ? path : redirected);
            if (own_file)
                counted += ", " + std::to_string(counted_bytes(c.counted)) + " counted";
            return 0;
        });
        EXPECT_TRUE(exited_with(result, 0)) << c.what;
        EXPECT_EQ(result.seen, c.after + (own_file ? ", " + std::to_string(c.counted) + " counted" : ""))
            << c.what << ": lost lines still count, the newline once";
    }
}

// A FIFO or device named with -f is kept and written on: rotating it would
// rename the node and put a plain file in its place. Each write call holds
// whole lines and at most PIPE_BUF bytes, which a pipe takes in one piece
// whatever other processes write into it; a longer line goes alone.
TEST_F(Output, OutputThatIsNoRegularFileIsNeverRotatedAndTakesWholeLinesUpToPipeBuf)
{
    std::vector<std::string> nodes = {dir + "/fifo"};
    ASSERT_EQ(mkfifo(nodes[0].c_str(), 0600), 0);
    if (geteuid() == 0 && mknod((dir + "/null").c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0)
        nodes.push_back(dir + "/null");
    const std::string run = lines64(0, 100) + "<3>" + std::string(4996, 'L') + "\n" + lines64(100, 200);
    // The FIFO's reader is there before the recorder opens it.
    int reader = open(nodes[0].c_str(), O_RDONLY | O_NONBLOCK);
    for (const std::string& node : nodes) {
        SeenResult result = run_in_child_seeing([&](std::string& calls) {
            settings.output_path = node.c_str();
            settings.rotate_threshold = 1;
            open_output();
            note_write_calls(true);
            write_output_lines(run.data(), run.size());
            calls = noted_write_calls();
            return 0;
        });
        EXPECT_TRUE(exited_with(result, 0)) << node;
        EXPECT_EQ(result.err, "") << node;
        EXPECT_EQ(result.seen, "4096 2304 5000 4096 2304") << node;
        EXPECT_EQ(folder_files(dir), Files{}) << node << ": renamed, and a plain file in its place";
    }
    EXPECT_EQ(drain(reader), run);
    close(reader);
}

} // namespace
