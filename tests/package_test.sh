#!/bin/sh
# Builds the .deb with CPack, lists its files and dependencies, unpacks it
# and runs the unpacked command line on the sample pictures; then runs the
# README's first command in a folder laid out as a fresh clone, and the
# typical command of its user section with the unpacked program, both taken
# from README.md as they stand there.
#   package_test.sh BUILD_DIR SOURCE_DIR
set -eu
build=$1
source=$(cd "$2" && pwd)
for tool in cpack dpkg-deb dpkg-shlibdeps; do
  command -v "$tool" >/dev/null || { echo "SKIPPED: $tool is missing (tools/install-deps installs it)"; exit 0; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$build" && cpack -G DEB -B "$work" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; exit 1; }
deb=$(ls "$work"/*.deb)
echo "$(basename "$deb"):"
dpkg-deb -c "$deb" | awk '{print $6}' | tee "$work/files"
for f in ./usr/bin/stillmux ./usr/bin/stillmux-cli ./usr/lib/stillmux/libsmx_ext.so \
  ./usr/share/stillmux/README.HTM ./usr/share/stillmux/README_EN.HTM ./usr/share/stillmux/LOGO.BMP \
  ./usr/share/applications/stillmux.desktop ./usr/share/icons/hicolor/32x32/apps/stillmux.png \
  ./usr/share/locale/en/LC_MESSAGES/stillmux.mo ./usr/share/man/man1/stillmux.1.gz ./usr/share/man/man1/stillmux-cli.1.gz \
  ./usr/share/doc/stillmux/copyright ./usr/share/doc/stillmux/changelog.Debian.gz; do
  grep -qx "$f" "$work/files" || { echo "not in the package: $f"; exit 1; }
done
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
# The libraries loaded only when a job needs them are named by hand.
for p in libqt6widgets6 libqt6gui6 libqt6core6 libjpeg62-turbo libexif12 libstdc++6 qt6-qpa-plugins \
  libavformat59 libavcodec59 libavutil57 libswresample4 libheif1 libtiff6 libburn4 libssl3; do
  echo "$depends" | grep -q "$p" || { echo "missing dependency: $p"; exit 1; }
done
# Every dependency resolves against this system's package lists, as on a
# fresh machine's "apt install ./stillmux.deb" (simulated: nothing changes).
if command -v apt-get >/dev/null && apt-cache policy libqt6widgets6 2>/dev/null | grep -q 'Candidate: [0-9]'; then
  apt-get -s install "$deb" >"$work/apt.log" 2>&1 || { cat "$work/apt.log"; exit 1; }
  grep -q '^Inst stillmux' "$work/apt.log" || grep -q 'stillmux is already' "$work/apt.log" || { cat "$work/apt.log"; exit 1; }
else
  echo "no package lists to resolve the dependencies against (apt-get update): not simulated"
fi
dpkg-deb -x "$deb" "$work/root"
# The copyright file is in the machine-readable format, every paragraph
# with its fields; the changelog is one of Debian's, of this version.
doc="$work/root/usr/share/doc/stillmux"
head -n1 "$doc/copyright" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
  { echo "copyright: no Format line"; cat "$doc/copyright"; exit 1; }
for field in 'Upstream-Name: stillmux' 'Files: \*' 'Copyright: ' 'License: '; do
  grep -q "^$field" "$doc/copyright" || { echo "copyright: no $field"; exit 1; }
done
version=$(dpkg-deb -f "$deb" Version)
if command -v dpkg-parsechangelog >/dev/null; then
  gzip -dc "$doc/changelog.Debian.gz" >"$work/changelog"
  [ "$(dpkg-parsechangelog -l "$work/changelog" -S Version)" = "$version" ] ||
    { echo "changelog: not of version $version"; cat "$work/changelog"; exit 1; }
  dpkg-parsechangelog -l "$work/changelog" -S Maintainer | grep -q '@' || { echo "changelog: no maintainer"; exit 1; }
else
  gzip -dc "$doc/changelog.Debian.gz" | head -n1 | grep -q "^stillmux ($version) " || { echo "changelog: not of version $version"; exit 1; }
fi
echo "copyright file and changelog of version $version"
# Lintian, where it is installed: none of its tags about the two files.
if command -v lintian >/dev/null; then
  lintian --no-tag-display-limit "$deb" >"$work/lintian" 2>&1 || true
  if grep -E 'no-copyright-file|copyright-without-copyright-notice|no-changelog|changelog-file-missing|debian-changelog-file-missing|malformed-debian-changelog|syntax-error-in-dep5-copyright|unknown-copyright-format' "$work/lintian"; then
    exit 1
  fi
  echo "lintian: $(grep -c '^[EW]:' "$work/lintian") errors and warnings, none about the copyright file or the changelog"
fi
XDG_STATE_HOME="$work/state" LC_ALL= LC_MESSAGES= LANG=en_US.UTF-8 \
  "$work/root/usr/bin/stillmux-cli" --yes --quiet "$source/samples" "$work/out/VIDEO_TS" >"$work/stdout"
[ -s "$work/out/VIDEO_TS/VIDEO_TS.IFO" ] && [ -s "$work/out/VIDEO_TS/VTS_01_1.VOB" ]
grep -q '^Information: Finished. Titles: 1, pictures: 5' "$work/stdout" || { cat "$work/stdout"; exit 1; }
echo "the unpacked stillmux-cli converted the samples"

# The run of the README's first command, in a folder laid out as a fresh
# clone with this build in it.
first=$(grep -m1 '^    tools/install-deps && cmake ' "$source/README.md" | sed 's/.*&& //')
case "$first" in build/bin/stillmux-cli\ *) ;; *) echo "README.md: no first command that runs build/bin/stillmux-cli"; exit 1 ;; esac
mkdir "$work/clone"
ln -s "$source/samples" "$work/clone/samples"
ln -s "$(cd "$build" && pwd)" "$work/clone/build"
(cd "$work/clone" && XDG_STATE_HOME="$work/state" sh -c "$first" </dev/null >"$work/first.out" 2>&1) || { cat "$work/first.out"; exit 1; }
[ -s "$work/clone/out/VIDEO_TS/VTS_01_1.VOB" ] || { cat "$work/first.out"; exit 1; }
echo "the README's first command made the sample disc: $first"

# The typical command of the README's user section, as it stands there, run
# by the unpacked program in a home folder of its own: two sub-folders of
# events and the folder's own photos, in several formats, and a song.
typical=$(awk '/tests\/package_test.sh runs the next command/ { getline; sub(/^    /, ""); print; exit }' "$source/README.md")
case "$typical" in stillmux-cli\ *) ;; *) echo "README.md: no typical command after its marker"; exit 1 ;; esac
command -v ffmpeg >/dev/null || { echo "SKIPPED the typical command: ffmpeg is missing (tools/install-deps installs it)"; exit 0; }
home=$work/home
mkdir -p "$home/Pictures/holiday/1 元日" "$home/Pictures/holiday/2 初詣" "$home/Music"
cp "$source/samples/01_mandelbrot.jpg" "$source/samples/03_chart.bmp" "$home/Pictures/holiday/1 元日/"
cp "$source/samples/02_evening.jpg" "$home/Pictures/holiday/2 初詣/"
cp "$source/samples/04_portrait.jpg" "$home/Pictures/holiday/2 初詣/DSC_0004.jpeg"
cp "$source/samples/05_life.bmp" "$home/Pictures/holiday/"
ffmpeg -v error -i "$source/samples/01_mandelbrot.jpg" "$home/Pictures/holiday/IMG_0006.png"
ffmpeg -v error -f lavfi -i sine=frequency=440:duration=5 -c:a libmp3lame "$home/Music/song.mp3"
(cd "$home" && HOME="$home" PATH="$work/root/usr/bin:$PATH" XDG_STATE_HOME="$work/state" LC_ALL= LC_MESSAGES= \
  LANG=en_US.UTF-8 sh -c "$typical" </dev/null >"$work/typical.out" 2>&1) || { cat "$work/typical.out"; exit 1; }
grep -q '^Information: Finished. Titles: 3, pictures: 6,' "$work/typical.out" || { cat "$work/typical.out"; exit 1; }
grep -q "^ISO image: $home/dvd.iso" "$work/typical.out" || { cat "$work/typical.out"; exit 1; }
for f in VIDEO_TS.IFO VIDEO_TS.VOB VTS_01_0.VOB VTS_03_1.VOB; do
  [ -s "$home/dvd/VIDEO_TS/$f" ] || { echo "the typical command made no $f"; exit 1; }
done
if command -v lsdvd >/dev/null; then
  lsdvd "$home/dvd.iso" 2>/dev/null | grep -q '^Title: 03, Length: ' || { lsdvd "$home/dvd.iso"; exit 1; }
fi
echo "the unpacked stillmux-cli ran the README's typical command: $typical"
