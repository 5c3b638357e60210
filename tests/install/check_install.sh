#!/usr/bin/env bash
# Installs a build into a temp prefix and checks what the desktop needs of it.
# Usage: check_install.sh BUILD_DIR
set -euo pipefail
build=$1
prefix=$(mktemp -d /tmp/nv-install-XXXXXX)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null

fail() { echo "install check: $*" >&2; exit 1; }
[[ -x $prefix/bin/norvane-desktop ]] || fail "no program in bin/"
entry=$prefix/share/applications/io.quellmarch.desktop.desktop
[[ -f $entry ]] || fail "no desktop entry"
desktop-file-validate "$entry" || fail "the desktop entry does not validate"
grep -qx "Exec=$prefix/bin/norvane-desktop %u" "$entry" || fail "Exec does not name the installed program with %u"
grep -qx 'MimeType=x-scheme-handler/norvane;x-scheme-handler/quellmarch;' "$entry" || fail "the link schemes are not registered"
for size in 32 128 256 512; do
  [[ -f $prefix/share/icons/hicolor/${size}x${size}/apps/io.quellmarch.desktop.png ]] || fail "no ${size}px icon"
done
[[ -f $prefix/share/norvane-desktop/resources/linux/send-to-kitebin.desktop.in ]] || fail "no file-manager action entry"
[[ -f $prefix/share/applications/mimeinfo.cache ]] && grep -q 'x-scheme-handler/norvane=io.quellmarch.desktop.desktop' \
  "$prefix/share/applications/mimeinfo.cache" || fail "the desktop database does not know the norvane scheme"
echo "install layout ok ($(du -k "$prefix/bin/norvane-desktop" | cut -f1) KiB program)"
