#!/usr/bin/env bash
# Installs the build into a temporary DESTDIR and checks that the program,
# the desktop entry, the icon, the metainfo, the systemd units and the lock
# folder's tmpfiles.d entry land where they belong, naming the program by its
# installed path.
#
#   check-install.sh BUILD_DIR DESKTOP_FILE_VALIDATE
set -euo pipefail
build=$1
desktopValidate=$2
if [[ -z $desktopValidate || $desktopValidate == *-NOTFOUND || ! -x $desktopValidate ]]; then
  echo "desktop-file-validate is not installed (scripts/install-deps.sh installs it)" >&2
  exit 1
fi

dest=$(mktemp -d)
trap 'rm -rf "$dest"' EXIT
prefix=/opt/norvane
DESTDIR=$dest cmake --install "$build" --prefix "$prefix" >/dev/null
root=$dest$prefix

programDir=$(sed -n 's/^NRV_PROGRAM_DIR:PATH=//p' "$build/CMakeCache.txt")
[[ $programDir == /* ]] || programDir=$prefix/$programDir
program=$programDir/norvaneconfig
unitDir=$(sed -n 's/^NRV_SYSTEMD_UNIT_DIR:PATH=//p' "$build/CMakeCache.txt")
[[ $unitDir == /* ]] || unitDir=$prefix/$unitDir

fail() {
  echo "$*" >&2
  exit 1
}
[[ -x $dest$program ]] || fail "program not installed at $program"
grep -q '^norvaneconfig [0-9]' <<<"$("$dest$program" --version)" || fail "installed program does not run"
desktop=$root/share/applications/norvaneconfig.desktop
[[ -f $desktop ]] || fail "desktop entry missing"
grep -qx "Exec=$program" "$desktop" || fail "desktop entry does not start $program"
out=$("$desktopValidate" "$desktop" 2>&1) || fail "$out"
[[ -f $root/share/icons/hicolor/scalable/apps/norvaneconfig.svg ]] || fail "icon missing"
[[ -f $root/share/metainfo/com.norvane.norvaneconfig.metainfo.xml ]] || fail "metainfo missing"
man=$root/share/man/man1/norvaneconfig.1
[[ -f $man ]] || fail "manual page missing"
cmp -s "$man" "$(dirname "$0")/../contrib/norvaneconfig.1" || fail "the installed manual page differs"
[[ -f $root/share/bash-completion/completions/norvaneconfig ]] || fail "bash completion missing"
for unit in 'norvaneconfig-backup@.service' 'norvaneconfig-backup@.timer' \
  'norvaneconfig-backup-all.service' 'norvaneconfig-backup-all.timer' \
  'norvaneconfig-backup-failed@.service'; do
  [[ -f $dest$unitDir/$unit ]] || fail "$unit missing"
done
grep -qx "ExecStart=$program --backup %I --verify --keep 7" "$dest$unitDir/norvaneconfig-backup@.service" ||
  fail "the service does not start $program"
grep -qx "BindReadOnlyPaths=$programDir -/var/lib/norvaneconfig" "$dest$unitDir/norvaneconfig-backup@.service" ||
  fail "the service does not see $programDir"
grep -qx "ExecStart=$program --backup --all --jobs 2 --compress --verify --keep 7" \
  "$dest$unitDir/norvaneconfig-backup-all.service" || fail "the all-companies service does not start $program"
grep -qx "BindReadOnlyPaths=$programDir -/var/lib/norvaneconfig" "$dest$unitDir/norvaneconfig-backup-all.service" ||
  fail "the all-companies service does not see $programDir"
for unit in norvaneconfig-backup@.service norvaneconfig-backup-all.service; do
  grep -qx 'ReadWritePaths=-/run/norvaneconfig' "$dest$unitDir/$unit" ||
    fail "$unit cannot write the shared lock folder /run/norvaneconfig"
done
tmpfiles=$root/lib/tmpfiles.d/norvaneconfig.conf
[[ -f $tmpfiles ]] || fail "the lock folder's tmpfiles.d entry is missing at $tmpfiles"
[[ $(grep -vE '^[[:space:]]*(#|$)' "$tmpfiles") == 'd /run/norvaneconfig 3770 root norvane -' ]] ||
  fail "$tmpfiles does not make /run/norvaneconfig root:norvane 3770: $(cat "$tmpfiles")"
echo "installed into $dest$prefix:"
(cd "$dest" && find . -type f | sort)
