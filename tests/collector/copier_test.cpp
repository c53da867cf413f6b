#include "collector/capture.h"

#include "tests/support/files.h"
#include "tests/support/process.h"
#include "tests/support/slow_pipe.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

namespace {

class CopierTest : public testing::Test {
protected:
    void SetUp() override { dir = make_temp_dir(); }
    void TearDown() override { remove_tree(dir); }
    std::string dir;
};

// Every byte value, zero bytes included, over several 32 KiB blocks and a
// partial last one.
std::string binary_content(size_t size)
{
    std::string content(size, '\0');
    for (size_t i = 0; i < size; ++i)
        content[i] = static_cast<char>((i * 7919) % 251);
    return content;
}

TEST_F(CopierTest, CopiesEveryByteThenOneNewline)
{
    std::string content = binary_content(3 * 32768 + 1234);
    write_file(dir + "/large", content);
    write_file(dir + "/empty", "");
    for (const auto& [name, expected] : {std::pair{"large", content}, std::pair{"empty", std::string()}}) {
        ProcessResult result = run_in_child([&] { return copy_file((dir + "/" + name).c_str()) == 0 ? 0 : 100; });
        EXPECT_TRUE(exited_with(result, 0)) << name;
        EXPECT_EQ(result.out, expected + "\n") << name;
    }
}

TEST_F(CopierTest, FileThatCannotBeOpenedWritesNothing)
{
    ProcessResult result = run_in_child([&] { return copy_file((dir + "/missing").c_str()) < 0 ? 0 : 100; });
    EXPECT_TRUE(exited_with(result, 0));
    EXPECT_EQ(result.out, "");
}

// Into a pipe drained slowly while a timer interrupts the writes every
// millisecond: short and interrupted writes must be continued, not dropped.
TEST_F(CopierTest, InterruptedAndShortWritesLoseNothing)
{
    std::string content = binary_content(1 << 20);
    write_file(dir + "/traces", content);
    ProcessResult result = run_in_child([&] {
        int copy_result = -1;
        std::string copied = through_slow_pipe(
            [&](int fd) {
                dup2(fd, 1);
                copy_result = copy_file((dir + "/traces").c_str());
                close(1);
            },
            true);
        return copy_result == 0 && copied == content + "\n" ? 0 : 100;
    }, 60);
    EXPECT_TRUE(exited_with(result, 0));
}

} // namespace
