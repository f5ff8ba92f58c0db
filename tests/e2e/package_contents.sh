#!/usr/bin/env bash
# `cpack -G DEB` makes amour_VERSION-1_ARCH.deb installing to /usr: the
# program in /usr/games, its data, the manual page, the desktop entry, the
# AppStream metadata, the icons, the licence and the changelog, with its
# library dependencies (SDL2 among them) computed from the program. The
# package is inspected, not installed.
source "$(dirname "$0")/lib.bash"
have cpack && have dpkg-deb && have dpkg-shlibdeps || { echo "skipped: needs cpack and dpkg-dev"; exit 77; }
licence=$(cd "$(dirname "$0")/../.." && pwd)/LICENSE
cd "$work"
deb=$(build_package)

dpkg-deb -c "$deb" | awk '{ print $NF }' | sed 's|^\./|/|' >contents.txt
for f in /usr/games/amour /usr/share/man/man6/amour.6.gz /usr/share/applications/amour.desktop \
         /usr/share/metainfo/org.example.amour.metainfo.xml \
         /usr/share/doc/amour/copyright /usr/share/doc/amour/changelog.Debian.gz \
         /usr/share/icons/hicolor/{32x32,48x48,64x64,128x128,256x256}/apps/amour.png \
         /usr/share/amour/audios/{point,souffle,corde,peau,bulles,drone,coeur,cri,claque,infra}.wav \
         /usr/share/amour/audios/{nappe,abysse}.s3m; do
  grep -qx "$f" contents.txt || fail "the package lacks $f"
done
outside=$(grep -v '^/usr/' contents.txt | grep -vx '/' || true)
[ -z "$outside" ] || fail "the package installs outside /usr: $outside"
expect_eq "$(grep -c '^/usr/games/.' contents.txt)" 1 "files in /usr/games"
expect_eq "$(grep -c '^/usr/bin/' contents.txt)" 0 "files in /usr/bin"

depends=$(dpkg-deb -f "$deb" Depends)
grep -q 'libsdl2' <<<"$depends" || fail "Depends names no SDL2: $depends"
grep -q 'libstdc++' <<<"$depends" || fail "Depends names no C++ runtime: $depends"
expect_eq "$(dpkg-deb -f "$deb" Package)" amour "package name"
expect_eq "$(dpkg-deb -f "$deb" Section)" games "section"
[ "$(dpkg-deb -f "$deb" Description | wc -l)" -ge 3 ] || fail "no long description"

# The copyright file is Debian's machine-readable form, naming the licence
# of LICENSE; the changelog's entry is this version's.
dpkg-deb -x "$deb" root
copyright=root/usr/share/doc/amour/copyright
head -n 1 "$copyright" | grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
  fail "the copyright file is not in the machine-readable format"
grep -qx 'License: Expat' "$copyright" || fail "the copyright file names no Expat (MIT) licence"
grep -q 'Permission is hereby granted' "$licence" || fail "LICENSE holds no MIT permission notice"
expect_eq "$(zcat root/usr/share/doc/amour/changelog.Debian.gz | head -n 1)" \
  "amour ($(dpkg-deb -f "$deb" Version)) unstable; urgency=medium" "the changelog's first line"
echo "ok"
