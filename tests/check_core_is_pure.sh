#!/usr/bin/env bash
# Fails, naming file and line, where a pure layer includes an operating-system header or a
# platform layer's, calls the system, ncurses or SDL, or reads the calendar through the C library
# instead of common/time/. The pure layers: the core (common/ outside platform/, with
# common/time/), the console programs' logic (tarnview/, tarnface/, tarnpeek/), tarnd's (tarnd/
# and tarnd/web/), tarnsim's model (tarnsim/), tarnstat's options and report (tarnstat/), each
# apart from its main.cpp, and the stability library with its readers. Only the C++ standard
# library (and the headers of Boost.Math, CLI11 and nlohmann/json) is allowed there.
set -uo pipefail
root=${1:?the project source folder}
cd "$root" || exit 2
files=$(ls common/*.h common/*.cpp common/time/*.h common/time/*.cpp tarnview/*.h tarnview/*.cpp \
  tarnface/*.h tarnface/*.cpp tarnpeek/*.h tarnpeek/*.cpp tarnd/*.h tarnd/*.cpp tarnd/web/*.h \
  tarnd/web/*.cpp tarnsim/*.h tarnsim/*.cpp tarnstat/*.h tarnstat/*.cpp stability/*.h \
  stability/*.cpp stability/readers/*.h stability/readers/*.cpp 2>/dev/null | grep -v -e '/main\.cpp$')
[[ -n "$files" ]] || { echo "no core files found under $root"; exit 2; }

# C headers of the system and libraries, by name; C++ standard headers have no ".h".
os_headers='#include[[:space:]]*<([a-z0-9_]+/)*[A-Za-z0-9_]+\.h>'
# The project's own platform layers, which the pure ones sit under.
platform_headers='#include[[:space:]]*"([A-Za-z0-9_]+/)*platform/'
# Calls of the system and of the screen libraries.
os_calls='(^|[^A-Za-z0-9_.>:])(::)?(open|openat|read|write|close|ioctl|poll|ppoll|select|tcsetattr|tcgetattr|tcflush|tcdrain|isatty|fcntl|fstat|lstat|stat|mmap|signal|sigaction|sigprocmask|kill|fork|exec[lv]p?e?|nanosleep|usleep|sleep|clock_gettime|getenv|setenv|system|popen|fopen|fdopen)[[:space:]]*\('
# The C library's calendar: time zones and locales belong to no rule of this system.
c_calendar='(^|[^A-Za-z0-9_.>:])(::|std::)?(gmtime|gmtime_r|localtime|localtime_r|timegm|mktime|strftime|strptime|asctime|ctime|time)[[:space:]]*\('
curses_sdl='(\bSDL_[A-Za-z]+|\b(initscr|newterm|endwin|wrefresh|mvaddstr|setupterm|tputs|XOpenDisplay|XBell|png_[a-z_]+)[[:space:]]*\()'

status=0
# Comments and string literals say what they like; only code is checked (an include's name is code).
code() { sed -E -e '/^[[:space:]]*#[[:space:]]*include/!s/"([^"\\]|\\.)*"/""/g' -e 's://.*$::' "$1"; }
for file in $files; do
  while IFS= read -r hit; do
    echo "$file:$hit"
    status=1
  done < <(code "$file" | grep -nE -e "$os_headers" -e "$platform_headers" -e "$os_calls" \
    -e "$c_calendar" -e "$curses_sdl")
done
[[ $status -eq 0 ]] && echo "core and program logic: $(echo "$files" | wc -l) files, no operating-system code"
exit $status
