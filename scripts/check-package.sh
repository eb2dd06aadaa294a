#!/usr/bin/env bash
# Builds the Debian package from a build and checks it: lintian reports no
# error and no warning that the README does not list with its reason; the
# control fields; the exact file list; the paths in the desktop entry and
# the units; and maintainer scripts that create the group and the user but
# enable nothing and remove neither the company list nor a backup.
#
#   check-package.sh BUILD_DIR
set -euo pipefail
source=$(cd "$(dirname "$0")/.." && pwd)
build=$1
for tool in dpkg-buildpackage dh lintian; do
  if ! command -v "$tool" >/dev/null; then
    echo "$tool is not installed (scripts/install-deps.sh installs it)" >&2
    exit 1
  fi
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
deb=$("$source/scripts/package.sh" "$build" "$work/out" | tail -n 1)
[[ -f $deb ]] || { echo "package.sh did not name a package: $deb" >&2; exit 1; }
status=0
fail() {
  echo "$*" >&2
  status=1
}

# ---- lintian ----------------------------------------------------------------------
# The README answers for each warning left and each tag the package overrides.
lint=$(lintian --tag-display-limit 0 --show-overrides "$deb" 2>&1) || true
echo "lintian:"
echo "${lint:-(nothing)}"
grep -E '^E: ' <<<"$lint" && fail "lintian reports errors"
readmeLintian=$(awk '/^### lintian/ { on = 1; next } /^#/ { on = 0 } on' "$source/README.md")
for tag in $(grep -E '^[WO]: ' <<<"$lint" | awk '{ print $3 }' | sort -u); do
  grep -qF -- "\`$tag\`" <<<"$readmeLintian" || fail "lintian reports $tag, which the README does not list"
done

# ---- control fields ------------------------------------------------------------------
field() { dpkg-deb -f "$deb" "$1"; }
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
[[ $(field Package) == norvaneconfig ]] || fail "Package is $(field Package)"
[[ $(field Version) == "$version" ]] || fail "Version is $(field Version), the program's $version"
[[ $(field Architecture) == "$(dpkg --print-architecture)" ]] || fail "Architecture is $(field Architecture)"
[[ $deb == */norvaneconfig_"$version"_"$(dpkg --print-architecture)".deb ]] || fail "named $deb"
depends=$(field Depends | tr ',' '\n' | sed -E 's/^ +//; s/ +$//')
# What the program loads by name and starts, and the user's creation; the
# rest comes from the libraries the program is linked with, versioned.
for wanted in libfbclient2 xdg-utils adduser; do
  grep -qx "$wanted" <<<"$depends" || fail "Depends lacks $wanted: $(field Depends)"
done
for linked in libc6 libstdc++6 libqt6core6 libqt6widgets6 libqt6gui6 libcurl4; do
  found=
  while read -r dependency; do
    [[ $dependency == "$linked (>= "*")" ]] && found=1
  done <<<"$depends"
  [[ -n $found ]] || fail "Depends lacks a computed $linked: $(field Depends)"
done
[[ $(field Description) == "configuration utility of the Norvane client"* ]] || fail "Description"

# ---- files ---------------------------------------------------------------------------
files=$(dpkg-deb -c "$deb" | awk '{ $1 = $1; print }' | grep -v '/$' |
  awk '{ owner = $2; name = $6; for (i = 7; i <= NF; ++i) name = name " " $i; print $1, owner, name }' | sort)
expected="-rw-r--r-- root/root ./lib/systemd/system/norvaneconfig-backup@.service
-rw-r--r-- root/root ./lib/systemd/system/norvaneconfig-backup@.timer
-rw-r--r-- root/root ./lib/systemd/system/norvaneconfig-backup-all.service
-rw-r--r-- root/root ./lib/systemd/system/norvaneconfig-backup-all.timer
-rw-r--r-- root/root ./lib/systemd/system/norvaneconfig-backup-failed@.service
-rw-r--r-- root/root ./usr/lib/tmpfiles.d/norvaneconfig.conf
-rw-r--r-- root/root ./usr/share/applications/norvaneconfig.desktop
-rw-r--r-- root/root ./usr/share/bash-completion/completions/norvaneconfig
-rw-r--r-- root/root ./usr/share/doc/norvaneconfig/changelog.gz
-rw-r--r-- root/root ./usr/share/doc/norvaneconfig/copyright
-rw-r--r-- root/root ./usr/share/icons/hicolor/scalable/apps/norvaneconfig.svg
-rw-r--r-- root/root ./usr/share/lintian/overrides/norvaneconfig
-rw-r--r-- root/root ./usr/share/man/man1/norvaneconfig.1.gz
-rw-r--r-- root/root ./usr/share/metainfo/com.norvane.norvaneconfig.metainfo.xml
-rwxr-xr-x root/root ./opt/norvane/norvaneconfig
lrwxrwxrwx root/root ./usr/bin/norvaneconfig -> /opt/norvane/norvaneconfig"
if [[ $files != "$(sort <<<"$expected")" ]]; then
  fail "the package's files differ from those expected:
$(diff <(sort <<<"$expected") <(echo "$files"))"
fi
# Whole outputs are read before grep looks at them: with pipefail, a grep -q
# that stops reading early would fail the check through its writer's SIGPIPE.
grep -qE '^drwxr-xr-x root/root .* \./var/lib/norvaneconfig/$' <<<"$(dpkg-deb -c "$deb")" ||
  fail "the company list's folder is missing"

root=$work/root
dpkg-deb -x "$deb" "$root"
grep -qx 'Exec=/opt/norvane/norvaneconfig' "$root/usr/share/applications/norvaneconfig.desktop" ||
  fail "the desktop entry does not start /opt/norvane/norvaneconfig"
for unit in 'norvaneconfig-backup@.service:--backup %I --verify --keep 7' \
  'norvaneconfig-backup-all.service:--backup --all --jobs 2 --compress --verify --keep 7'; do
  service=$root/lib/systemd/system/${unit%%:*}
  for line in "ExecStart=/opt/norvane/norvaneconfig ${unit#*:}" \
    'User=norvane-backup' 'ProtectSystem=strict' 'ProtectHome=tmpfs' \
    'TemporaryFileSystem=/opt:ro /srv:ro /mnt:ro /media:ro /var:ro' \
    'BindReadOnlyPaths=/opt/norvane -/var/lib/norvaneconfig' 'ReadWritePaths=-/run/norvaneconfig'; do
    grep -qxF "$line" "$service" || fail "${unit%%:*} lacks: $line"
  done
done
[[ $(grep -vE '^[[:space:]]*(#|$)' "$root/usr/lib/tmpfiles.d/norvaneconfig.conf") == \
  'd /run/norvaneconfig 3770 root norvane -' ]] ||
  fail "the tmpfiles.d entry does not make /run/norvaneconfig root:norvane 3770"
kind=$(file "$root/opt/norvane/norvaneconfig")
grep -q 'stripped' <<<"$kind" && ! grep -q 'not stripped' <<<"$kind" ||
  fail "the program is not stripped"
grep -qx "norvaneconfig $version.0" <<<"$("$root/opt/norvane/norvaneconfig" --version)" ||
  fail "the packaged program does not tell its version"

# ---- maintainer scripts ------------------------------------------------------------
control=$work/control
dpkg-deb -e "$deb" "$control"
for script in "$control"/preinst "$control"/postinst "$control"/prerm "$control"/postrm; do
  [[ -f $script ]] || continue
  sh -n "$script" || fail "$(basename "$script") is not valid sh"
  if grep -nE 'systemctl +(enable|start)|deb-systemd-invoke +start' "$script"; then
    fail "$(basename "$script") enables or starts a unit"
  fi
  # debhelper's snippet enables a unit again on upgrade only where the
  # administrator had enabled it (a "was-enabled" test as the last command
  # before it); any other enable would switch a nightly run on by itself.
  if awk '/deb-systemd-helper +enable/ && prev !~ /was-enabled/ { print FILENAME ":" NR ": " $0; bad = 1 }
          !/^[ \t]*(#|$)/ { prev = $0 } END { exit !bad }' "$script"; then
    fail "$(basename "$script") enables a unit"
  fi
  if grep -nE '(^|[^a-z])rm |unlink|find .*-delete' "$script" | grep -E 'norvane|nrvconfig|\.fbk|\$'; then
    fail "$(basename "$script") removes files of its own choosing"
  fi
done
grep -q 'addgroup --system --quiet norvane$' "$control/postinst" || fail "postinst does not create the group norvane"
grep -q 'norvane-backup$' "$control/postinst" || fail "postinst does not create the user norvane-backup"
grep -qE 'systemd-tmpfiles .*--create norvaneconfig\.conf' "$control/postinst" ||
  fail "postinst does not make the lock folder at once"
[[ -f $control/conffiles ]] && fail "the package has conffiles: $(cat "$control/conffiles")"

echo "$deb:"
dpkg-deb -c "$deb"
exit $status
