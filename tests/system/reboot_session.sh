#!/usr/bin/env bash
# Misc.reboot0 in a Wine session of its own. Under Wine the restart request ends the windowed
# processes of the whole session, as a restart would end them on Windows, so it must never
# run beside other tests: this case copies the prepared prefix, which gives it a wineserver
# of its own, and watches a bystander window of that session end.
set -u
build=${VELONAR_BUILD:?}
root=$(cd "$(dirname "$0")/../.." && pwd)
template=${VELONAR_WINE_TEMPLATE:-$build/wine-template}
if [ ! -f "$template/system.reg" ]; then
  echo "SKIP: no prepared prefix (run through scripts/test)"
  exit 77
fi
dir=$(mktemp -d /tmp/velonar-reboot.XXXXXX)
export WINEPREFIX=$dir/prefix WINEARCH=win64 WINEDEBUG=-all
cp -a "$template" "$WINEPREFIX"
bystander=
cleanup() {
  [ -n "$bystander" ] && kill "$bystander" 2>/dev/null
  wineserver -k 2>/dev/null
  rm -rf "$dir"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*"
  exit 1
}
call() { "$root/scripts/velonar-call" "$@" 2>/dev/null | tr -d '\r'; }

cd "$build" || exit 1
wine ./system_child.exe "window=visible:Bystander" </dev/null >/dev/null 2>&1 &
bystander=$!
# The child is up once the session lists it and its window bears its title.
id=
for _ in $(seq 1 50); do
  id=$(call Misc.getRunningModules0 false | sed -n 's/^ *\[[0-9]*\] "\([0-9]*\) .*system_child\.exe"$/\1/p')
  [ -n "$id" ] && [ "$(call Misc.getWindowTitle0 "$id")" = '"Bystander"' ] && break
  id=
done
[ -n "$id" ] || fail "the bystander's window never appeared"
kill -0 "$bystander" 2>/dev/null || fail "the bystander ended before the restart request"

call Misc.reboot0 >/dev/null
# The session's end reaches the bystander: wait for its process without polling.
timeout 60 tail --pid="$bystander" -f /dev/null || fail "the bystander outlived the restart request"
wait "$bystander"
echo "PASS: the restart request ended the session's bystander (exit status $?)"
bystander=
