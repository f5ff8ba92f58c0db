#!/usr/bin/env bash
# The installed manual page, desktop entry, AppStream metadata and icons:
# the page renders without warnings and names every option of --help, the
# entry and the metadata validate, each icon is a PNG of its theme size.
source "$(dirname "$0")/lib.bash"
have desktop-file-validate && have man && have appstreamcli ||
  { echo "skipped: needs desktop-file-validate, man and appstreamcli"; exit 77; }
have cmake || fail "cmake is needed"
gallery=$(cd "$(dirname "$0")/../.." && pwd)/docs/gallery
cd "$work"
cmake --install "$(dirname "$amour")" --prefix "$work/prefix" >install.log 2>&1 || fail "install failed: $(cat install.log)"
share=$work/prefix/share

desktop-file-validate "$share/applications/amour.desktop" >validate.txt 2>&1 ||
  fail "the desktop entry does not validate: $(cat validate.txt)"
[ ! -s validate.txt ] || fail "desktop-file-validate: $(cat validate.txt)"
grep -qx 'Icon=amour' "$share/applications/amour.desktop" || fail "the desktop entry names no icon 'amour'"

# The metadata, checked without the network (its screenshots are addresses),
# names the licence, the desktop entry, the gallery and a content rating.
metainfo=$share/metainfo/org.example.amour.metainfo.xml
appstreamcli validate --no-net --pedantic "$metainfo" >appstream.txt 2>&1 ||
  fail "the AppStream metadata does not validate: $(cat appstream.txt)"
grep -q '<project_license>MIT</project_license>' "$metainfo" || fail "the metadata names no MIT licence"
grep -q '<launchable type="desktop-id">amour.desktop</launchable>' "$metainfo" || fail "the metadata launches no amour.desktop"
expect_eq "$(grep -c '<screenshot[ >]' "$metainfo")" "$(ls "$gallery" | grep -c '\.png$')" "screenshots (one per gallery picture)"
for picture in "$gallery"/*.png; do
  grep -q "/gallery/$(basename "$picture")</image>" "$metainfo" || fail "the metadata lacks $(basename "$picture")"
done
grep -q '<content_rating type="oars-1.1">' "$metainfo" || fail "the metadata has no content rating"

MANWIDTH=80 man --warnings -l "$share/man/man6/amour.6.gz" >page.txt 2>warnings.txt || fail "man cannot render the page"
[ ! -s warnings.txt ] || fail "man warns: $(cat warnings.txt)"
for section in NAME SYNOPSIS DESCRIPTION "SHOW OPTIONS" "HOST OPTIONS" KEYS ENVIRONMENT FILES "EXIT STATUS" EXAMPLES \
               COPYRIGHT; do
  grep -qx "$section" page.txt || fail "the page has no section $section"
done
# Every option the program lists, host (-h, --name) and show (/NAME), is on the page.
options=$("$amour" --help | grep -oE '^ +(-[a-z], )?(--[a-z-]+|/[A-Z]+)' | tr -d ' ' | tr ',' '\n')
[ -n "$options" ] || fail "no options found in --help"
for option in $options; do
  grep -qF -- "$option" page.txt || fail "the page does not describe $option"
done

# Width and height of a PNG, from its header.
png_size() {
  [ "$(head -c 8 "$1" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] || { echo "not a PNG"; return; }
  od -An -j16 -N8 -tu1 "$1" | awk '{ printf "%dx%d\n", $1 * 16777216 + $2 * 65536 + $3 * 256 + $4, $5 * 16777216 + $6 * 65536 + $7 * 256 + $8 }'
}
tr -s ' \n' '  ' <page.txt | grep -q 'the MIT licence' || fail "the page names no licence"
expect_eq "$(gzip -cd "$share/man/man6/amour.6.gz" | head -c 4)" ".TH " "the gzipped page"
[ -s "$work/prefix/share/doc/amour/copyright" ] || fail "no share/doc/amour/copyright"

for n in 32 48 64 128 256; do
  expect_eq "$(png_size "$share/icons/hicolor/${n}x$n/apps/amour.png")" "${n}x$n" "icon ${n}x$n"
done
echo "ok"
