# shellcheck shell=bash
# What the scripts share; sourced, never run, from the top folder:
#   . scripts/lib.sh
# Needs only what a minimal Debian has: bash, dpkg, apt, coreutils, awk.

# Builds and test runs use every core this machine has (cmake --build and
# ctest read these).
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
export CTEST_PARALLEL_LEVEL=${CTEST_PARALLEL_LEVEL:-$(nproc)}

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
