#pragma once

// Children that hand back what they saw, so that the test process compares
// it and a failure shows the difference instead of a bare exit status.

#include "tests/support/process.h"

#include <sys/resource.h>

#include <functional>
#include <string>

struct SeenResult : ProcessResult {
    std::string seen; // what the body put into its seen argument
};

// Like run_in_child; what body leaves in seen comes back through a file of
// its own, apart from descriptors 1 and 2 that bodies use for the code
// under test. Empty when the child died before body returned.
SeenResult run_in_child_seeing(const std::function<int(std::string& seen)>& body, unsigned timeout_seconds = 20);

// In a child: files may grow to at most bytes (up to the hard limit), and a
// write past that fails with EFBIG instead of raising SIGXFSZ, as on a full
// disk. RLIM_INFINITY lifts it again.
void limit_file_size(rlim_t bytes);

// A wait status in words: "exited 3", "killed by signal 9".
std::string describe_status(int status);

// Empty when actual equals expected; otherwise both sizes and the first
// byte that differs with a little of each text from there. For texts too
// large for EXPECT_EQ to print and compare line by line.
std::string difference(const std::string& actual, const std::string& expected);
