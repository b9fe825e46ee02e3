#!/usr/bin/env bash
# Installs the build into a temporary root (DESTDIR) and checks what a user and the desktop
# get: the binary, its data found beside it, the demo racks, the desktop entry, the rack file
# type with its magic, the icon, the manual page and the LV2 plugin's bundle.
# usage: install_test.sh CMAKE BUILD_DIR
set -euo pipefail
cmake=$1
build=$2
root=$(mktemp -d /tmp/brume62-install.XXXXXX)
trap 'rm -rf "$root"' EXIT
prefix=/usr/local
fail() { echo "FAIL: $*" >&2; exit 1; }

DESTDIR=$root "$cmake" --install "$build" --prefix "$prefix" >"$root/install.log" 2>&1 ||
  { cat "$root/install.log" >&2; fail "cmake --install"; }
top=$root$prefix
share=$top/share

[ -x "$top/bin/brume62" ] || fail "no bin/brume62"
kits=$(find "$share/brume62/Kits" -type f | wc -l)
[ "$kits" -eq 25 ] || fail "share/brume62/Kits holds $kits files, not 25"
for rack in acid-drums random-modes sync-song-trio; do
  file=$share/brume62/Racks/$rack.b62rack
  [ -f "$file" ] || fail "no demo rack $rack"
  [ "$(head -c 4 "$file")" = "2kar" ] || fail "$rack is not a current rack file"
done
desktop=$share/applications/brume62.desktop
mimexml=$share/mime/packages/brume62-rack.xml
icon=$share/icons/hicolor/scalable/apps/brume62.svg
for f in "$desktop" "$mimexml" "$icon" "$share/icons/hicolor/scalable/mimetypes/application-x-brume62-rack.svg" \
         "$share/man/man1/brume62.1"; do
  [ -f "$f" ] || fail "not installed: ${f#$root}"
done

# The desktop entry opens rack files of the type the MIME definition declares.
type=$(sed -n 's/.*mime-type type="\([^"]*\)".*/\1/p' "$mimexml")
[ "$type" = "application/x-brume62-rack" ] || fail "MIME definition declares '$type'"
grep -qx "MimeType=$type;" "$desktop" || fail "desktop entry lacks MimeType=$type;"
grep -qx 'Exec=brume62 %F' "$desktop" || fail "desktop entry's Exec"
grep -qx 'Categories=AudioVideo;Audio;Midi;' "$desktop" || fail "desktop entry's Categories"
grep -qx 'Icon=brume62' "$desktop" || fail "desktop entry's Icon"
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$desktop" || fail "desktop-file-validate"
fi
if command -v xmllint >/dev/null; then
  xmllint --noout "$mimexml" "$icon" || fail "xmllint"
fi

# The desktop's MIME database knows the extension and the three magic tags.
if command -v update-mime-database >/dev/null; then
  mkdir -p "$root/xdg/mime/packages"
  cp "$mimexml" "$root/xdg/mime/packages/"
  update-mime-database "$root/xdg/mime" >/dev/null 2>&1 || fail "update-mime-database"
  grep -q "$type:\*\.b62rack" "$root/xdg/mime/globs2" || fail "globs2 lacks *.b62rack"
  if command -v gio >/dev/null; then
    for tag in 2kar 1kar 0kar; do
      { printf '%s' "$tag"; head -c 2700 /dev/zero; } >"$root/untitled-$tag"
      found=$(XDG_DATA_HOME=$root/xdg XDG_DATA_DIRS=$root/xdg:/usr/share \
              gio info -a standard::content-type "$root/untitled-$tag" |
              sed -n 's/.*standard::content-type: //p')
      [ "$found" = "$type" ] || fail "a file starting with $tag is '$found', not $type"
    done
  fi
fi

# The installed binary runs and finds its kit beside itself, without BRUME62_DATA_DIR.
version=$(env -u BRUME62_DATA_DIR "$top/bin/brume62" --version)
[[ "$version" == Brume62* ]] || fail "--version said '$version'"
env -u BRUME62_DATA_DIR "$top/bin/brume62" render "$share/brume62/Racks/acid-drums.b62rack" \
  --seconds 1 --out "$root/acid.wav" 2>"$root/render.log" ||
  { cat "$root/render.log" >&2; fail "render with the installed data"; }
grep -q "alert" "$root/render.log" && { cat "$root/render.log" >&2; fail "render raised an alert"; }
size=$(stat -c %s "$root/acid.wav")
[ "$size" -gt 44 ] && [ "$size" -ge $((44096 * 4)) ] || fail "acid.wav is $size bytes"
# The plugin's bundle in lib/lv2, where hosts look, and its drum kit found in the installed
# share/brume62 from there (a plugin that misses it says so on standard error in lv2bench).
bundle=$top/lib/lv2/brume62.lv2
if [ -f "$build/lib/lv2/brume62.lv2/brume62.so" ]; then
  for f in brume62.so brume62_ui.so manifest.ttl brume62.ttl brume62_ui.ttl presets.ttl; do
    [ -f "$bundle/$f" ] || fail "not installed: lib/lv2/brume62.lv2/$f"
  done
  # The UI starts the editor from bin/ three folders above the bundle.
  [ -x "$bundle/../../../bin/brume62" ] || fail "no brume62 where the plugin's UI looks"
  # lv2bench was not built with our sanitizers: an AddressSanitizer build's runtime is
  # preloaded into it (BRUME62_ASAN_RUNTIME), a ThreadSanitizer build cannot go into it.
  preload=()
  [ -n "${BRUME62_ASAN_RUNTIME:-}" ] &&
    preload=(LD_PRELOAD="$BRUME62_ASAN_RUNTIME" ASAN_OPTIONS=detect_leaks=0)
  if [ -n "${BRUME62_TSAN_BUILD:-}" ]; then
    echo "lv2bench cannot load a ThreadSanitizer build of the plugin: not run"
  elif command -v lv2bench >/dev/null; then
    env -u BRUME62_DATA_DIR "${preload[@]}" LV2_PATH="$top/lib/lv2" \
      lv2bench -n 44100 urn:brume62:303 \
      >"$root/lv2bench.log" 2>&1 || { cat "$root/lv2bench.log" >&2; fail "lv2bench"; }
    grep -q "urn:brume62:303" "$root/lv2bench.log" || fail "lv2bench did not run the plugin"
    grep -q "drums are silent" "$root/lv2bench.log" &&
      { cat "$root/lv2bench.log" >&2; fail "the installed plugin found no drum kit"; }
  fi
fi
echo "installed and checked under $root$prefix"
