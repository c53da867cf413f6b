# What the scripts share; sourced, never run:
#   . "$(dirname "$0")/lib.sh"       (bench/run: . scripts/lib.sh)

# Parallel jobs for builds and test runs: every core this machine has.
jobs=$(nproc)
