#!/usr/bin/env bash
# `cpack -G DEB` makes amour_VERSION_ARCH.deb installing to /usr: the program,
# its data, the manual page, the desktop entry and the icons, with its
# library dependencies (SDL2 among them) computed from the program. The
# package is inspected, not installed.
source "$(dirname "$0")/lib.bash"
have cpack && have dpkg-deb && have dpkg-shlibdeps || { echo "skipped: needs cpack and dpkg-dev"; exit 77; }
build=$(dirname "$amour")
cd "$work"
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work" >cpack.log 2>&1 || fail "cpack failed: $(cat cpack.log)"
version=$("$amour" --version | awk '{ print $2 }')
deb=$work/amour_${version}_$(dpkg --print-architecture).deb
[ -f "$deb" ] || fail "no $(basename "$deb"): $(ls "$work")"

dpkg-deb -c "$deb" | awk '{ print $NF }' | sed 's|^\./|/|' >contents.txt
for f in /usr/bin/amour /usr/share/man/man6/amour.6 /usr/share/applications/amour.desktop \
         /usr/share/icons/hicolor/{32x32,48x48,64x64,128x128,256x256}/apps/amour.png \
         /usr/share/amour/audios/{point,souffle,corde,peau,bulles,drone,coeur,cri,claque,infra}.wav \
         /usr/share/amour/audios/{nappe,abysse}.s3m; do
  grep -qx "$f" contents.txt || fail "the package lacks $f"
done
outside=$(grep -v '^/usr/' contents.txt | grep -vx '/' || true)
[ -z "$outside" ] || fail "the package installs outside /usr: $outside"
expect_eq "$(grep -c '^/usr/bin/.' contents.txt)" 1 "files in /usr/bin"

depends=$(dpkg-deb -f "$deb" Depends)
grep -q 'libsdl2' <<<"$depends" || fail "Depends names no SDL2: $depends"
grep -q 'libstdc++' <<<"$depends" || fail "Depends names no C++ runtime: $depends"
expect_eq "$(dpkg-deb -f "$deb" Package)" amour "package name"
[ "$(dpkg-deb -f "$deb" Description | wc -l)" -ge 3 ] || fail "no long description"
echo "ok"
