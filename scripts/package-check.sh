#!/usr/bin/env bash
# The Debian package, end to end, as a lab would meet it: a plain Release configure and build
# (no -Werror, as a packager builds), the package made and its contents checked, lintian and
# desktop-file-validate, the manual pages rendered, then installed with apt, the programs run
# from /usr/bin (--version, their capabilities, Vireo4 --simulate showing its window under
# Xvfb), and purged again with nothing of ours left behind.
# Installs and removes the package "vireo" on this machine: needs root (or sudo).
#   scripts/package-check.sh [build-dir]      (default: build-package)
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build-package}"

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi

step_start=$SECONDS
step() {
  echo "package-check: [$((SECONDS - step_start)) s] $*"
}
fail() {
  echo "package-check: FAILED: $*" >&2
  exit 1
}

scripts/setup.sh

step "plain Release configure and build in $build/"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release
cmake --build "$build" -j "$(nproc)"

step "the package"
rm -f "$build"/vireo_*.deb
cmake --build "$build" --target package
debs=("$build"/vireo_*_amd64.deb)
[ "${#debs[@]}" -eq 1 ] && [ -f "${debs[0]}" ] || fail "expected one vireo_<version>_amd64.deb in $build/"
deb="$(realpath "${debs[0]}")"
step "made $(basename "$deb")"
dpkg-deb --info "$deb"
dpkg-deb --contents "$deb"

# Installed, or purged down to nothing ("not-installed" once purged).
installed() {
  dpkg-query -W -f='${Status}' vireo 2>/dev/null | grep -qE 'ok installed|config-files|half'
}

# The package's files, without directories: what must be there, and what must go on purge.
files="$(mktemp)"
unpacked="$(mktemp -d)"
xvfb_pid=""
program_pid=""
cleanup() {
  if [ -n "$program_pid" ]; then kill "$program_pid" 2>/dev/null || true; fi
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
  rm -rf "$files" "$unpacked"
  # A failed check must not leave the package on the machine.
  if installed; then
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get purge -y -q vireo >/dev/null || true
  fi
}
trap cleanup EXIT
dpkg-deb --fsys-tarfile "$deb" | tar -t | grep -v '/$' | sed 's|^\./|/|' | sort >"$files"
for expected in \
  /usr/bin/Vireo4 /usr/bin/Vireo2 \
  /usr/share/applications/vireo4.desktop /usr/share/applications/vireo2.desktop \
  /usr/share/man/man1/Vireo4.1.gz /usr/share/man/man1/Vireo2.1.gz \
  /usr/share/icons/hicolor/scalable/apps/vireo.svg \
  /usr/share/icons/hicolor/48x48/apps/vireo.png \
  /usr/share/doc/vireo/README.md /usr/share/doc/vireo/copyright \
  /usr/share/doc/vireo/changelog.gz; do
  grep -qx "$expected" "$files" || fail "the package lacks $expected"
done
if [ -f scripts/plot-recording.py ]; then
  grep -qx /usr/bin/vireo-plot "$files" || fail "the package lacks /usr/bin/vireo-plot"
  grep -qx /usr/share/man/man1/vireo-plot.1.gz "$files" || fail "the package lacks vireo-plot's manual page"
fi
if [ -d examples ]; then
  grep -q '^/usr/share/doc/vireo/examples/' "$files" || fail "the package lacks the examples"
fi
dpkg-deb --field "$deb" Depends | grep -q 'libcap2-bin' || fail "Depends lacks libcap2-bin"
step "contents checked: $(wc -l <"$files") files"

step "lintian (errors fail)"
lintian --fail-on error --info "$deb" || fail "lintian found errors"

step "desktop-file-validate and the manual pages"
dpkg-deb -x "$deb" "$unpacked"
desktop-file-validate "$unpacked"/usr/share/applications/*.desktop || fail "desktop entries"
for page in "$unpacked"/usr/share/man/man1/*.1.gz; do
  warnings="$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings=all -l "$page" 2>&1 >/dev/null)"
  [ -z "$warnings" ] || fail "man -l $(basename "$page"): $warnings"
  LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$page" | grep -q '^EXIT STATUS' || fail "$page renders"
done

step "install with apt"
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -q "$deb"
for program in Vireo4 Vireo2; do
  [ "$(command -v "$program")" = "/usr/bin/$program" ] || fail "$program is not /usr/bin/$program"
  version="$("/usr/bin/$program" --version)" || fail "$program --version"
  echo "$version"
  caps="$(/sbin/getcap "/usr/bin/$program")"
  echo "$caps"
  case "$caps" in
    *cap_ipc_lock,cap_sys_rawio,cap_sys_nice=ep*) ;;
    *) fail "/usr/bin/$program lacks cap_sys_rawio,cap_sys_nice,cap_ipc_lock+ep" ;;
  esac
  [ "$(stat -c '%U:%G %a' "/usr/bin/$program")" = "root:vireo 754" ] ||
    fail "/usr/bin/$program is not root:vireo 0754"
done

step "Vireo4 --simulate under Xvfb"
display=""
for n in $(seq 90 120); do
  if [ ! -e "/tmp/.X$n-lock" ] && [ ! -e "/tmp/.X11-unix/X$n" ]; then display=":$n"; break; fi
done
[ -n "$display" ] || fail "no free X display number"
Xvfb "$display" -screen 0 1600x1000x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 50); do
  DISPLAY="$display" xdpyinfo >/dev/null 2>&1 && break
  sleep 0.1
done
DISPLAY="$display" /usr/bin/Vireo4 --simulate >/dev/null 2>&1 &
program_pid=$!
window=""
for _ in $(seq 100); do
  window="$(DISPLAY="$display" xdotool search --onlyvisible --name '^Vireo4' 2>/dev/null | head -1)" || true
  [ -n "$window" ] && break
  kill -0 "$program_pid" 2>/dev/null || fail "the installed Vireo4 --simulate ended at start"
  sleep 0.1
done
[ -n "$window" ] || fail "the installed Vireo4 --simulate showed no window"
DISPLAY="$display" xwininfo -id "$window" | grep -E 'xwininfo|Width|Height'
sleep 3
kill -0 "$program_pid" 2>/dev/null || fail "the installed Vireo4 --simulate did not stay up"
DISPLAY="$display" import -window root "$build/package-check-vireo4.png" &&
  echo "package-check: screenshot in $build/package-check-vireo4.png"
kill "$program_pid"
wait "$program_pid" 2>/dev/null || true
program_pid=""
kill "$xvfb_pid"
wait "$xvfb_pid" 2>/dev/null || true
xvfb_pid=""

# The installed program runs two seconds on its own and records them; the installed
# vireo-plot, with the Python packages the package pulled in, draws the recording.
step "Vireo4 --simulate --headless --run 2 --record, drawn by vireo-plot"
timeout 60 /usr/bin/Vireo4 --simulate --headless --run 2 --record "$unpacked/run.h5" ||
  fail "the unattended run failed"
[ "$(command -v vireo-plot)" = /usr/bin/vireo-plot ] || fail "vireo-plot is not /usr/bin/vireo-plot"
timeout 120 vireo-plot "$unpacked/run.h5" -o "$unpacked/run.png" --cells 0,1 ||
  fail "vireo-plot could not draw the recording"
[ -s "$unpacked/run.png" ] || fail "vireo-plot wrote no picture"

step "purge"
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get purge -y -q vireo
left=0
while IFS= read -r f; do
  if [ -e "$f" ] || [ -L "$f" ]; then
    echo "package-check: left behind: $f" >&2
    left=1
  fi
done <"$files"
[ "$left" -eq 0 ] || fail "files of the package remain after purge"
[ ! -e /usr/share/doc/vireo ] || fail "/usr/share/doc/vireo remains after purge"
! getent group vireo >/dev/null || fail "the group vireo remains after purge"
! installed || fail "dpkg still has the package after purge"
step "done: $(basename "$deb") built, checked, installed, run and purged"
