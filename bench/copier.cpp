// The report's file copier as a program of its own, so that it is timed the
// way its peers (dd, cat) are: a whole process copying FILE to standard
// output.
//
//   copier FILE

#include "collector/copier.h"

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: %s FILE\n", argv[0]);
        return 2;
    }
    return copy_file(argv[1]) == 0 ? 0 : 1;
}
