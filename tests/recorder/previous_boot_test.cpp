#include "recorder/previous_boot.h"
#include "recorder/settings.h"

#include "tests/support/files.h"
#include "tests/support/temp_folder.h"
#include "tests/support/texts.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>

namespace {

using namespace std::string_literals;

std::string numbered_lines(size_t size)
{
    std::string text;
    for (int number = 0; text.size() < size; ++number)
        text += "<6>previous boot line " + std::to_string(number) + "\n";
    return text.substr(0, size);
}

class PreviousBoot : public TempFolderTest {
protected:
    void SetUp() override
    {
        settings = RecorderSettings{};
        settings.output_fd = open((dir + "/out").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        settings.output_size = 7;
    }
    void TearDown() override { close(settings.output_fd); }
};

TEST_F(PreviousBoot, WritesTheTailWithoutItsFirstLineBetweenMarkers)
{
    std::string long_log = numbered_lines(30000);
    std::string tail = long_log.substr(30000 - 10240);
    struct Case {
        const char* what;
        std::string log, between;
        int counted;
    } cases[] = {
        {"30000 bytes", long_log, tail.substr(tail.find('\n') + 1), 10292},
        {"two lines", "<6>first line\n" + std::string(85, 's') + "\n", std::string(85, 's') + "\n", 152},
        {"only newline last", "<6>one unfinished line\n", "", 23 + 52},
        {"zero byte first", "<6>a\0b\n<6>c\n"s, "<6>a\0b\n<6>c\n"s, 12 + 52},
    };
    for (const Case& c : cases) {
        std::string log = dir + "/last_kmsg";
        write_file(log, c.log);
        ASSERT_EQ(ftruncate(settings.output_fd, 0), 0);
        settings.output_size = 7;
        dump_previous_boot(log.c_str());
        EXPECT_EQ(read_file(dir + "/out"), start_marker + c.between + end_marker) << c.what;
        EXPECT_EQ(settings.output_size, 7 + c.counted) << c.what;
    }
}

TEST_F(PreviousBoot, MissingOrEmptyLogWritesNothing)
{
    write_file(dir + "/empty", "");
    for (std::string log : {dir + "/missing", dir + "/empty"}) {
        dump_previous_boot(log.c_str());
        EXPECT_EQ(read_file(dir + "/out"), "") << log;
        EXPECT_EQ(settings.output_size, 7) << log;
    }
}

} // namespace
