#!/usr/bin/env bash
# Installs the build into a staging folder (DESTDIR) and runs the installed program from
# there, headless, with the README's example script: it must find its resources in the
# staged share/lumivane, take the picture and draw the same screenshot as the program in
# the build tree. Usage: staged-install.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
source=$(cd "$2" && pwd)
id=io.github.lumivane.Lumivane

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
stage=$work/stage
DESTDIR=$stage cmake --install "$build" --prefix /usr >"$work/install.log"
usr=$stage/usr

fail() { echo "FAIL: $*" >&2; exit 1; }

for file in bin/lumivane bin/lumivane2 \
    share/applications/$id.desktop share/metainfo/$id.metainfo.xml \
    share/icons/hicolor/scalable/apps/$id.svg share/icons/hicolor/symbolic/apps/$id-symbolic.svg \
    share/man/man1/lumivane.1.gz share/man/man1/lumivane2.1.gz \
    share/lumivane/Info.json share/lumivane/demo.lvs; do
  [[ -f $usr/$file ]] || fail "$file is not installed"
done
[[ -x $usr/bin/lumivane ]] || fail "bin/lumivane is not executable"
# The rendered images sit beside the resources; their SVG sources stay behind.
compgen -G "$usr/share/lumivane/*@2x.png" >/dev/null || fail "no rendered images in share/lumivane"
[[ ! -e $usr/share/lumivane/art ]] || fail "the art sources are installed"
# Nothing outside the prefix.
extra=$(cd "$stage" && find . -mindepth 1 -maxdepth 1 ! -name usr)
[[ -z $extra ]] || fail "installed outside /usr: $extra"
# GeoClue is given the id the desktop entry is named by.
grep -q "$id" "$usr/bin/lumivane" || fail "the program does not name $id"
gzip -t "$usr/share/man/man1/lumivane.1.gz" || fail "the manual page is not gzip"

if command -v desktop-file-validate >/dev/null; then
  out=$(desktop-file-validate "$usr/share/applications/$id.desktop" 2>&1) || fail "desktop-file-validate: $out"
  [[ -z $out ]] || fail "desktop-file-validate: $out"
fi
if command -v appstreamcli >/dev/null; then
  appstreamcli validate --no-net "$usr/share/metainfo/$id.metainfo.xml" >"$work/appstream.log" 2>&1 \
    || fail "appstreamcli: $(cat "$work/appstream.log")"
fi

cat >"$work/shot.lvs" <<'SCRIPT'
wait 1.5            # the processing thread is ready one second after launch
tap 160 200         # the shutter surface, above the options bar
wait-saved
screenshot after.png
quit
SCRIPT

run() { # NAME PROGRAM
  local dir=$work/$1
  mkdir -p "$dir/home"
  (cd "$dir" && env -u DISPLAY -u WAYLAND_DISPLAY -u LUMIVANE_RESOURCES HOME="$dir/home" \
      XDG_CONFIG_HOME="$dir/home/.config" XDG_STATE_HOME="$dir/home/.local/state" \
      "$2" --headless --camera synthetic --media "$dir/roll" --settings "$dir/settings" \
      --log "$dir/log.txt" --script "$work/shot.lvs") >"$dir/out.txt" 2>&1 \
    || fail "$1 run: $(cat "$dir/out.txt")"
}
run staged "$usr/bin/lumivane"
run built "$build/src/app/lumivane"

grep -q "bundle: resources in $usr/share/lumivane" "$work/staged/log.txt" \
  || fail "the staged program did not take its resources from $usr/share/lumivane: $(cat "$work/staged/log.txt")"
picture=$work/staged/roll/DCIM/100APPLE/IMG_0001.JPG
[[ -f $picture ]] || fail "no picture: $(ls -R "$work/staged/roll" 2>&1)"
if command -v exiftool >/dev/null; then
  validation=$(exiftool -validate -warning -a -n -s3 "$picture")
  [[ $validation == "0 0 0" ]] || fail "exiftool -validate: $validation"
fi
cmp -s "$work/staged/after.png" "$work/built/after.png" \
  || fail "the staged program's screenshot differs from the build tree's"
echo "staged install OK: $(cd "$stage" && find . -type f | wc -l) files"
