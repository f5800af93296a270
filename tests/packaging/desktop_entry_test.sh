#!/bin/sh
# The desktop entry and the software-centre metadata as "cmake --install" lays them out pass
# their validators, and the entry's command starts the program in ~/Tessarel, created when
# missing, with the vault it was given.
# Usage: desktop_entry_test.sh BUILD_DIR
set -eu
build=$1
tmp=$(mktemp -d /tmp/tessarel-desktop-XXXXXX)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$tmp/usr" >/dev/null
entry=$tmp/usr/share/applications/tessarel.desktop
desktop-file-validate "$entry"
appstreamcli validate --no-net "$tmp/usr/share/metainfo/io.github.tessarel.Tessarel.metainfo.xml"

launcher=$tmp/usr/libexec/tessarel/tessarel-desktop
grep -qx "Exec=$launcher %f" "$entry" || fail "Exec line: $(grep '^Exec=' "$entry")"
grep -qx "TryExec=$launcher" "$entry" || fail "TryExec line: $(grep '^TryExec=' "$entry")"
[ -x "$launcher" ] || fail "launcher not executable"

# A stand-in for the program records where it started and with what.
cat > "$tmp/usr/bin/tessarel" <<STUB
#!/bin/sh
printf '%s\n' "\$PWD" "\$@" > "$tmp/started"
STUB
chmod +x "$tmp/usr/bin/tessarel"

command=$(sed -n 's/^Exec=\(.*\) %f$/\1/p' "$entry")
for run in first again; do
  rm -f "$tmp/started"
  (cd / && env -u TESSAREL_DIR HOME="$tmp/home" "$command" "/tmp/my vault.vlt")
  printf '%s\n' "$tmp/home/Tessarel" "/tmp/my vault.vlt" | cmp -s - "$tmp/started" ||
    fail "$run start: $(cat "$tmp/started" 2>/dev/null)"
done
# Without a vault the program gets no argument at all.
(cd / && env -u TESSAREL_DIR HOME="$tmp/home" "$command")
printf '%s\n' "$tmp/home/Tessarel" | cmp -s - "$tmp/started" || fail "no-argument start"
echo "desktop entry, metadata and launcher: ok"
