# shellcheck shell=bash
# What the scripts share; sourced, never run, from the top folder:
#   . scripts/lib.sh
# Needs only what a minimal Debian has: bash, dpkg, apt, coreutils, awk.

# Parallel jobs for builds and test runs: every core this machine has.
jobs=$(nproc)

# install_missing WHO PACKAGE...: installs those of the Debian packages
# that are not installed, with what they need, saying so as WHO; quick and
# silent when none is missing. A name may carry an architecture
# ("libc6:armhf"), which is added to dpkg's foreign architectures first;
# one without names this machine's own (or an architecture-independent
# package). apt works for minutes without a word, so its output goes to a
# log that is shown only when it fails. Fails without root when something
# is missing.
#
# A mirror in the middle of a sync serves an index of the wrong size, and
# apt-get update then fails although the lists it has (or the ones it did
# fetch) hold every package needed. So the update is tried a few times,
# then the install goes ahead with the lists apt has; only a failed install
# fails, and then the update's errors are shown with it. Where the caller
# names a file in HANGTOOLS_INSTALL_NOTE (scripts/test does, for all its
# stages), a failure is told in full once and noted there; later failures
# in the same run only point to it.
install_missing() {
  local who=$1 native installed package name arch missing=() log try
  shift
  native=$(dpkg --print-architecture)
  # One query for every name; a name that matches nothing is left out.
  installed=$(dpkg-query -W -f='${Package}:${Architecture} ${db:Status-Status}\n' "$@" 2>/dev/null || true)
  for package in "$@"; do
    name=${package%%:*} arch=${package#*:}
    [ "$arch" != "$package" ] || arch=$native
    grep -qxF -e "$name:$arch installed" -e "$name:all installed" <<<"$installed" ||
      missing+=("$package")
  done
  [ "${#missing[@]}" -gt 0 ] || return 0

  if [ "$(id -u)" -ne 0 ]; then
    echo "$who: missing packages: ${missing[*]}; installing them needs root (run it as root)" >&2
    return 1
  fi
  echo "$who: installing ${missing[*]} and what they need; this takes a few minutes"
  for package in "${missing[@]}"; do
    arch=${package#*:}
    [ "$arch" = "$package" ] || [ "$arch" = "$native" ] ||
      dpkg --print-foreign-architectures | grep -qxF "$arch" ||
      dpkg --add-architecture "$arch"
  done
  log=$(mktemp /tmp/hangtools-install-XXXXXX.log)
  for try in 1 2 3; do
    DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=900 update >>"$log" 2>&1 && break
    [ "$try" -eq 3 ] || sleep $((try * 10))
  done
  if ! DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=900 install -y \
    --no-install-recommends "${missing[@]}" >>"$log" 2>&1; then
    local note=${HANGTOOLS_INSTALL_NOTE:-}
    if [ -n "$note" ] && [ -s "$note" ]; then
      echo "$who: installing failed, as above (the whole log: $(cat "$note"))" >&2
    else
      grep -E '^(E|W|Err):' "$log" | sort -u >&2 || true
      tail -n 20 "$log" >&2
      echo "$who: installing failed (the whole log: $log)" >&2
      [ -z "$note" ] || echo "$log" >"$note"
    fi
    return 1
  fi
  grep -q '^E:' "$log" && echo "$who: installed, with the package lists apt had (an index could not be fetched)" ||
    echo "$who: installed"
  rm -f "$log"
}

# junit_counts FILE...: the test cases of CTest's JUnit files (ctest
# --output-junit), added up, as "PASSED FAILED SKIPPED". A case that ran
# and passed is passed; one that CTest skipped (a skip return code, a skip
# pattern in its output: its <skipped> message starts with "SKIP_") or that
# is disabled is skipped; every other one failed, including one that CTest
# could not start, which its JUnit header counts as skipped. Fails when a
# file is missing or holds no test case.
junit_counts() {
  local file
  for file in "$@"; do
    [ -s "$file" ] || { echo "junit_counts: no $file" >&2; return 1; }
  done
  # Split at "<": every piece starts with an element's tag, since text
  # inside the XML cannot hold a "<".
  awk 'BEGIN { RS = "<"; passed = failed = skipped = 0 }
    function done_case() {
      if (status == "run") passed++
      else if (status == "disabled" || (status == "notrun" && skip)) skipped++
      else failed++
      open = 0
    }
    /^testcase[ \t\r\n]/ {
      open = 1; skip = 0; status = ""
      if (match($0, /[ \t\r\n]status="[a-z]*"/)) status = substr($0, RSTART + 9, RLENGTH - 10)
      if ($0 ~ /\/>[ \t\r\n]*$/) done_case()
      next
    }
    open && /^skipped[ \t\r\n\/]/ && /message="SKIP_/ { skip = 1 }
    open && /^\/testcase>/ { done_case() }
    END {
      if (passed + failed + skipped == 0) exit 1
      print passed, failed, skipped
    }' "$@" || { echo "junit_counts: no test case in $*" >&2; return 1; }
}

# ctest_summary NAME PRESET: runs the tests of a CMake test preset and
# ends with the line "NAME: P passed, F failed, S skipped", counted from
# CTest's JUnit output, or "NAME: FAILED (...)" when it gave none. Returns
# CTest's status.
ctest_summary() {
  local name=$1 preset=$2 junit code=0 counts passed failed skipped line
  junit=$(mktemp /tmp/hangtools-junit-XXXXXX.xml)
  ctest --preset "$preset" -j"$jobs" --output-junit "$junit" || code=$?
  counts=$(junit_counts "$junit") || counts=""
  rm -f "$junit"
  if [ -z "$counts" ]; then
    echo "$name: FAILED (no test result from ctest, exit $code)"
    return 1
  fi
  read -r passed failed skipped <<<"$counts"
  line="$name: $passed passed, $failed failed, $skipped skipped"
  [ "$code" -eq 0 ] || [ "$failed" -gt 0 ] || line+=" (FAILED: ctest exited with $code)"
  echo "$line"
  return "$code"
}
