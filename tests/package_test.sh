#!/bin/sh
# Builds the .deb with CPack, lists its files and dependencies, unpacks it
# and runs the unpacked command line on the sample pictures.
#   package_test.sh BUILD_DIR SOURCE_DIR
set -eu
build=$1
source=$2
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
  ./usr/share/locale/en/LC_MESSAGES/stillmux.mo ./usr/share/man/man1/stillmux.1.gz ./usr/share/man/man1/stillmux-cli.1.gz; do
  grep -qx "$f" "$work/files" || { echo "not in the package: $f"; exit 1; }
done
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
# The libraries loaded only when a job needs them are named by hand.
for p in libqt6widgets6 libqt6gui6 libqt6core6 libjpeg62-turbo libexif12 libstdc++6 qt6-qpa-plugins \
  libavformat59 libavcodec59 libavutil57 libswresample4 libheif1 libtiff6 libburn4; do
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
XDG_STATE_HOME="$work/state" LC_ALL= LC_MESSAGES= LANG=en_US.UTF-8 \
  "$work/root/usr/bin/stillmux-cli" --yes --quiet "$source/samples" "$work/out/VIDEO_TS" >"$work/stdout"
[ -s "$work/out/VIDEO_TS/VIDEO_TS.IFO" ] && [ -s "$work/out/VIDEO_TS/VTS_01_1.VOB" ]
grep -q '^Information: Finished. Titles: 1, pictures: 5' "$work/stdout" || { cat "$work/stdout"; exit 1; }
echo "the unpacked stillmux-cli converted the samples"
