#!/bin/bash
# The installed program as a user gets it: installed into a temporary prefix,
# started with its desktop entry's command from another working directory,
# with a fresh home folder, on the X display given by DISPLAY (run it under
# xvfb-run), and driven with mouse and keyboard. It must find its data in
# share/varnoth/, keep Settings.ini in the home's configuration folder, write
# nothing else, match its desktop entry's window class and end with status 0.
# varnoth-cli, beside it, must run from there too.
#
#   tst_installed.sh BUILD_DIR
set -euo pipefail

build=$1
work=$(mktemp -d)
pid=
cleanup() {
    if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then kill "$pid"; fi
    rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# Waits up to 20 seconds for a visible window with exactly this title.
window() { timeout 20 xdotool search --sync --onlyvisible --name "^$1\$" | head -n 1; }

# Waits up to 20 seconds for a file.
wait_for_file() {
    for _ in $(seq 200); do [ -s "$1" ] && return 0; sleep 0.1; done
    fail "$1 was not written"
}

prefix=$work/prefix home=$work/home
mkdir "$home"
cmake --install "$build" --prefix "$prefix" >/dev/null
entry=$prefix/share/applications/example.varnoth.Varnoth.desktop
command=$(sed -n 's/^Exec=//p' "$entry")
wm_class=$(sed -n 's/^StartupWMClass=//p' "$entry")

# A session bus address where no bus listens: without one, libdbus has
# dbus-launch (dbus-x11) start a bus, which writes ~/.dbus into the home.
cd /

# varnoth-cli from the installed tree: its version and man page, and its
# country files from share/varnoth/ where the package has them.
cli=$prefix/bin/varnoth-cli
"$cli" --version | grep -q '^varnoth-cli ' || fail "varnoth-cli --version: $("$cli" --version 2>&1)"
[ -f "$prefix/share/man/man1/varnoth-cli.1.gz" ] || fail "no varnoth-cli man page"
if [ -f "$prefix/share/varnoth/GeoIPCountry.dat" ]; then
    answer=$("$cli" locate 8.8.8.8 2001:4860:4860::8888) || fail "varnoth-cli locate: exit status $?"
    [ "$(echo "$answer" | grep -Ec '^[0-9a-f:.]+	[A-Z0-9-]{2}	.+$')" = 2 ] || fail "varnoth-cli locate answered: $answer"
    "$cli" --version | grep -qF "($prefix/share/varnoth/GeoIPCountry.dat)" \
        || fail "varnoth-cli --version: $("$cli" --version 2>&1)"
fi
# Its AS files, where the package has them.
if [ -f "$prefix/share/varnoth/GeoIPASNum.dat" ]; then
    answer=$("$cli" locate --asn 8.8.8.8 2001:4860:4860::8888) || fail "varnoth-cli locate --asn: exit status $?"
    [ "$(echo "$answer" | grep -Ec '	AS15169	Google LLC$')" = 2 ] || fail "varnoth-cli locate --asn answered: $answer"
    "$cli" --version | grep -qF "($prefix/share/varnoth/GeoIPASNum.dat)" \
        || fail "varnoth-cli --version: $("$cli" --version 2>&1)"
fi

env -u XDG_CONFIG_HOME -u QT_QPA_PLATFORM HOME="$home" PATH="$prefix/bin:$PATH" \
    DBUS_SESSION_BUS_ADDRESS="unix:path=$work/no-bus" $command &
pid=$!

main=$(window Varnoth) || fail "no main window"
xprop -id "$main" WM_CLASS | grep -q "\"$wm_class\"\$" \
    || fail "window class $(xprop -id "$main" WM_CLASS) does not match StartupWMClass=$wm_class"
# The layout is fixed: the page of 387 x 340 pixels lies below the menu bar.
eval "$(xdotool getwindowgeometry --shell "$main")"
menu=$((HEIGHT - 340))
click() { xdotool mousemove --window "$main" "$1" $((menu + $2)) click 1; }
xdotool windowfocus --sync "$main"

# Locate offline (Edit1), then File > Save IP List (Ctrl+S).
click 60 42
xdotool type --delay 10 8.8.8.8
xdotool key Return ctrl+s
dialog=$(window "Save As") || fail "no save dialog"
xdotool windowfocus --sync "$dialog"
xdotool key ctrl+a
xdotool type --delay 10 "$home/list.txt"
xdotool key Return
wait_for_file "$home/list.txt"
grep -Eq '^IP Address: 8\.8\.8\.8	CC: [A-Z0-9]{2}	Country: [^	]+' "$home/list.txt" \
    || fail "no country from the installed database: $(cat "$home/list.txt")"

# Add (Button5) a server to the IP list.
click 241 180
dialog=$(window 'Add "Whois" Server') || fail "no add prompt"
xdotool windowfocus --sync "$dialog"
xdotool type --delay 10 whois.example.test
xdotool key Return
settings=$home/.config/Varnoth/Settings.ini
wait_for_file "$settings"
[ "$(cat "$settings")" = $'[whoisip]\r\ncount=1\r\n0=whois.example.test\r' ] \
    || fail "unexpected settings: $(cat -A "$settings")"

# File > Exit: the last entry of the File menu.
xdotool windowfocus --sync "$main"
xdotool mousemove --window "$main" 15 $((menu / 2)) click 1
sleep 0.5
xdotool key Up Return
for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$pid" 2>/dev/null && fail "Exit did not end the program"
status=0
wait "$pid" || status=$?
pid=
[ "$status" = 0 ] || fail "exit status $status"

written=$(cd "$home" && find . -type f | sort | tr '\n' ' ')
[ "$written" = "./.config/Varnoth/Settings.ini ./list.txt " ] || fail "files written in the home folder: $written"
[ -z "$(find "$prefix" -name Settings.ini)" ] || fail "Settings.ini written in the installed tree"
echo "PASS: the installed copy finds its data and keeps its settings in the user's folder"
