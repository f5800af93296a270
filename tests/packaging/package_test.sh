#!/bin/sh
# Builds the Debian package from the build tree, checks its file list, control data and
# lintian's verdict, unpacks it into a temporary root and runs the programs from there.
# Usage: package_test.sh BUILD_DIR SOURCE_DIR LIBDIR PROBE
#   LIBDIR  the library folder below the prefix (CMAKE_INSTALL_LIBDIR)
#   PROBE   a program that reports whether it finds the resource library and the help books
set -eu
build=$1 source=$2 libdir=$3 probe=$4
tmp=$(mktemp -d /tmp/tessarel-package-XXXXXX)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$tmp/out" >"$tmp/cpack.log" 2>&1 ||
  { cat "$tmp/cpack.log"; fail "cpack"; }
version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
deb=$tmp/out/tessarel_${version}_$(dpkg --print-architecture).deb
[ -f "$deb" ] || fail "no $(basename "$deb") in: $(ls "$tmp/out")"

# Files (not folders), all owned by root.
dpkg-deb -c "$deb" >"$tmp/contents"
awk '$2 != "root/root" { print "owner: " $0; bad = 1 } END { exit bad }' "$tmp/contents" ||
  fail "files not owned by root"
awk '$1 !~ /^d/ { print $NF }' "$tmp/contents" | sort >"$tmp/files"
sort >"$tmp/expected" <<LIST
./usr/bin/brisolet
./usr/bin/tessarel
./usr/bin/tessarel-cli
./usr/$libdir/tessarel/libovtdllid.so
./usr/libexec/tessarel/tessarel-desktop
./usr/share/applications/tessarel.desktop
./usr/share/doc/tessarel/README.md.gz
./usr/share/doc/tessarel/changelog.gz
./usr/share/doc/tessarel/copyright
./usr/share/icons/hicolor/scalable/apps/tessarel.svg
./usr/share/man/man1/brisolet.1.gz
./usr/share/man/man1/tessarel-cli.1.gz
./usr/share/man/man1/tessarel.1.gz
./usr/share/metainfo/io.github.tessarel.Tessarel.metainfo.xml
./usr/share/mime/packages/tessarel-vault.xml
./usr/share/tessarel/help/ovthelp.htb
./usr/share/tessarel/help/tessarel.htb
LIST
diff -u "$tmp/expected" "$tmp/files" || fail "file list"

# Dependencies computed from the binaries; the database triggers in the control archive.
depends=$(dpkg-deb -f "$deb" Depends)
for library in libc6 libstdc++6 libwxgtk3.2-1; do
  echo "$depends" | grep -q "$library" || fail "Depends lacks $library: $depends"
done
dpkg-deb --ctrl-tarfile "$deb" | tar -xO ./triggers | cmp -s - "$source/packaging/triggers" ||
  fail "triggers"

lintian --fail-on error "$deb" >"$tmp/lintian" 2>&1 || { cat "$tmp/lintian"; fail "lintian"; }
grep '^E:' "$tmp/lintian" && fail "lintian errors"

# The unpacked layout works: the programs find the resource library and the help books.
root=$tmp/root
dpkg-deb -x "$deb" "$root"
[ "$("$root/usr/bin/tessarel-cli" --version)" = "tessarel-cli $version" ] || fail "tessarel-cli --version"
env -u DISPLAY "$root/usr/bin/tessarel" --version | grep -qx "tessarel $version" || fail "tessarel --version"
cp "$probe" "$root/usr/bin/probe"
[ "$(cd "$tmp" && "$root/usr/bin/probe")" = "$(printf 'bitmap 1\nhelp 2')" ] ||
  fail "resource library or help books not found from usr/bin"
mkdir "$tmp/home"
(cd "$tmp/home" && HOME=$tmp/home timeout 30 "$root/usr/bin/brisolet") >"$tmp/brisolet" 2>&1 ||
  { cat "$tmp/brisolet"; fail "brisolet"; }
zcat "$root/usr/share/man/man1/tessarel-cli.1.gz" | grep -q '^\.TH TESSAREL-CLI 1' || fail "man page"
echo "package $(basename "$deb"): ok"
