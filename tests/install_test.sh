#!/bin/sh
# Installs the build into a temporary prefix and runs the installed command
# line there on the sample pictures: every file in its place, the converter
# library found in <prefix>/lib/stillmux from the program's own path, the
# messages in both languages.
#   install_test.sh BUILD_DIR SOURCE_DIR
set -eu
build=$1
source=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
export XDG_STATE_HOME="$work/state"
cmake --install "$build" --prefix "$prefix" >/dev/null
for f in bin/stillmux bin/stillmux-cli lib/stillmux/libsmx_ext.so \
  share/stillmux/README.HTM share/stillmux/README_EN.HTM share/stillmux/LOGO.BMP share/stillmux/icon.png \
  share/applications/stillmux.desktop share/icons/hicolor/32x32/apps/stillmux.png \
  share/locale/en/LC_MESSAGES/stillmux.mo share/man/man1/stillmux.1.gz share/man/man1/stillmux-cli.1.gz; do
  [ -f "$prefix/$f" ] || { echo "not installed: $f"; exit 1; }
done
[ ! -e "$prefix/bin/libsmx_ext.so" ] || { echo "the converter library is in bin/"; exit 1; }
# The guides name the buttons as they read on the screen, not with the "&" of their mnemonic.
if grep -n '(&amp;[A-Z])\|(&[A-Z])' "$prefix/share/stillmux/README.HTM" "$prefix/share/stillmux/README_EN.HTM"; then
  echo "a guide shows a literal &"
  exit 1
fi
grep -q '^Exec=stillmux$' "$prefix/share/applications/stillmux.desktop"
grep -q '^Icon=stillmux$' "$prefix/share/applications/stillmux.desktop"
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$prefix/share/applications/stillmux.desktop"
else
  echo "desktop-file-validate is missing (tools/install-deps installs it): the desktop entry is not validated"
fi

# Japanese (LANG=C) and English, from the installed catalog.
run() {
  rm -rf "$work/out"
  env -u LC_ALL -u LC_MESSAGES LANG="$1" "$prefix/bin/stillmux-cli" --yes --quiet "$source/samples" "$work/out/VIDEO_TS" \
    >"$work/stdout" 2>"$work/stderr" || { cat "$work/stdout" "$work/stderr"; echo "stillmux-cli failed under LANG=$1"; exit 1; }
  for f in VIDEO_TS.IFO VIDEO_TS.BUP VTS_01_0.IFO VTS_01_1.VOB; do
    [ -s "$work/out/VIDEO_TS/$f" ] || { echo "no $f under LANG=$1"; exit 1; }
  done
}
run C
printf '情報: 正常終了しました.\n〔ﾀｲﾄﾙ数=1，静止画ﾌｧｲﾙ数=5，ｻｲｽﾞ=0.008 GB〕\nディスク容量：8,992,768 バイト（1層DVD 4.7GBに収まります）\n出力先フォルダ：%s\n' "$work/out/VIDEO_TS" >"$work/expected"
cmp "$work/stdout" "$work/expected" || { cat "$work/stdout"; exit 1; }
run en_US.UTF-8
printf 'Information: Finished. Titles: 1, pictures: 5, size: 0.008 GB\nDisc size: 8,992,768 bytes (fits a single-layer DVD, 4.7 GB)\nOutput folder: %s\n' "$work/out/VIDEO_TS" >"$work/expected"
cmp "$work/stdout" "$work/expected" || { cat "$work/stdout"; exit 1; }

# The installed program's default folders are the user's, never beside the
# program: the pictures folder, and VIDEO_TS under the videos folder, as the
# XDG user directories name them (else ~/Pictures and ~/Videos).
home=$work/home
mkdir -p "$home/Pictures" "$home/Bilder"
cp "$source/samples/"*.jpg "$home/Pictures/"
cp "$source/samples/"*.jpg "$home/Bilder/"
defaults() {
  env -u LC_ALL -u LC_MESSAGES -u XDG_PICTURES_DIR -u XDG_VIDEOS_DIR -u XDG_CONFIG_HOME LANG=C HOME="$home" "$@" \
    "$prefix/bin/stillmux-cli" --yes --quiet >"$work/stdout" 2>"$work/stderr" \
    || { cat "$work/stdout" "$work/stderr"; echo "stillmux-cli failed with the default folders"; exit 1; }
}
defaults
[ -s "$home/Videos/VIDEO_TS/VTS_01_1.VOB" ] || { ls -R "$home"; echo "the disc is not in ~/Videos/VIDEO_TS"; exit 1; }
grep -q "^出力先フォルダ：$home/Videos/VIDEO_TS\$" "$work/stdout" || { cat "$work/stdout"; echo "the final message does not name the folder"; exit 1; }
mkdir -p "$home/.config"
printf '# written by xdg-user-dirs-update\nXDG_PICTURES_DIR="$HOME/Bilder"\nXDG_VIDEOS_DIR="$HOME/Filme"\n' >"$home/.config/user-dirs.dirs"
rm "$home/Pictures/"*.jpg
defaults
[ -s "$home/Filme/VIDEO_TS/VTS_01_1.VOB" ] || { ls -R "$home"; echo "the disc is not in the XDG videos folder"; exit 1; }
defaults XDG_VIDEOS_DIR="$work/videos"
[ -s "$work/videos/VIDEO_TS/VTS_01_1.VOB" ] || { ls -R "$work"; echo "XDG_VIDEOS_DIR was not followed"; exit 1; }
[ ! -e "$prefix/bin/VIDEO_TS" ] && [ ! -e "$prefix/bin/INPUT" ] || { echo "a folder beside the installed program"; exit 1; }
echo "installed into $prefix and converted the samples in both languages"
