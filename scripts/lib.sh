# What the scripts share; sourced, never run:
#   . "$(dirname "$0")/lib.sh"       (bench/run: . scripts/lib.sh)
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
install_missing() {
  local who=$1 native installed package name arch missing=() log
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
  if ! DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=900 update >>"$log" 2>&1 ||
    ! DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=900 install -y \
      --no-install-recommends "${missing[@]}" >>"$log" 2>&1; then
    tail -n 40 "$log" >&2
    echo "$who: installing failed (the whole log: $log)" >&2
    return 1
  fi
  rm -f "$log"
  echo "$who: installed"
}
