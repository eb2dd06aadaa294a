#!/usr/bin/env bash
# Builds the Debian package from a build and checks it: lintian reports no
# error and no warning that the README does not list with its reason; the
# control fields; the exact file list; the paths in the desktop entry and
# the units; maintainer scripts that create the group and the user but
# enable nothing and remove neither the company list nor a backup; and, as
# root, those scripts at work: dpkg installs, upgrades and purges the package
# in a throwaway copy of this machine while a member of the group races the
# install for the company list.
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
grep -qx "norvaneconfig $version" <<<"$("$root/opt/norvane/norvaneconfig" --version)" ||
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

# ---- maintainer scripts at work ----------------------------------------------------
# dpkg installs, upgrades and purges the package for real in a copy of this
# machine that exists only in a mount namespace of the check's own: /usr,
# /etc, /var and /opt (and /bin, /lib, ... where they are folders) are
# overlays whose changes go to a tmpfs, /run and /tmp are empty, and all of it
# goes with the namespace; nothing is installed here. The company list from
# before the package is root's and readable by everyone, and while the
# package installs, a member of the group norvane (another uid, in a second
# process) waits for the list to appear in the group's folder, moves it aside
# and plants a link to a file of root's in its place. The install must leave
# that file as it was, and the list must end up readable by the group only,
# behind its link. The upgrade and the purge keep
# the list, and a list already in both places stays as it is.
trial=$(
  cat <<'TRIAL'
set -euo pipefail
deb=$1 top=$2 hostNamespace=$3
if [[ $(readlink /proc/self/ns/mnt) == "$hostNamespace" ]]; then
  echo "the trial is not in a mount namespace of its own" >&2
  exit 1
fi
status=0
fail() {
  echo "maintainer scripts: $*" >&2
  status=1
}
mount -t tmpfs -o mode=0755 nrv-trial "$top"
clone=$top/root
mkdir "$clone"
for entry in /*; do
  name=${entry#/}
  if [[ -L $entry ]]; then
    ln -s "$(readlink "$entry")" "$clone/$name"
  elif [[ -d $entry ]]; then
    mkdir -m 0755 "$clone/$name"
    case $name in
    usr | etc | var | opt | bin | sbin | lib | lib32 | lib64 | libx32)
      mkdir "$top/upper-$name" "$top/work-$name"
      mount -t overlay "nrv-trial-$name" \
        -o "lowerdir=$entry,upperdir=$top/upper-$name,workdir=$top/work-$name" "$clone/$name"
      ;;
    proc | dev) mount --rbind "$entry" "$clone/$name" ;;
    run) mount -t tmpfs -o mode=0755 nrv-trial-run "$clone/run" ;;
    tmp) mount -t tmpfs -o mode=1777 nrv-trial-tmp "$clone/tmp" ;;
    esac
  fi
done
chmod 0700 "$clone/root"
inClone() {
  chroot "$clone" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LC_ALL=C "$@"
}
# dpkg's own output, shown when a step fails.
dpkgLog=$top/dpkg.log
runDpkg() {
  if ! inClone dpkg --force-depends --no-triggers "$@" >"$dpkgLog" 2>&1; then
    cat "$dpkgLog" >&2
    echo "maintainer scripts: dpkg $* failed" >&2
    exit 1
  fi
}
modeOf() { stat -c '%u:%g %a' "$clone$1"; }

# A machine that had the package starts from one without it.
if [[ $(inClone dpkg-query -W -f='${Status}' norvaneconfig 2>/dev/null) == *' installed' ]]; then
  runDpkg --purge norvaneconfig
fi
inClone sh -c 'if dpkg-statoverride --list /var/lib/norvaneconfig >/dev/null; then
  dpkg-statoverride --remove /var/lib/norvaneconfig; fi; rm -rf /opt/norvane /var/lib/norvaneconfig'
# The administrators' group is there before the package, as where its members
# were added first: the member who races the install needs its id.
inClone sh -c 'getent group norvane >/dev/null || addgroup --system --quiet norvane'
gid=$(inClone getent group norvane | cut -d: -f3)
[[ $gid =~ ^[0-9]+$ ]] || { echo "the group norvane has no id in the copy: $gid" >&2; exit 1; }

list=/var/lib/norvaneconfig/nrvconfig.cfg
beside=/opt/norvane/nrvconfig.cfg
secret=/root/secret
mkdir -m 0755 "$clone/opt/norvane"
printf '[Acme Ltd]\nDatabase=/srv/norvane/acme/ACME.FDB\nPassword=s3cret\n' >"$top/list"
cp "$top/list" "$clone$beside"
chmod 0644 "$clone$beside"
printf 'root only\n' >"$clone$secret"
chmod 0600 "$clone$secret"
cp "$clone$secret" "$top/secret"
cp "$deb" "$clone/tmp/norvaneconfig.deb"

# The member polls every fifth of a millisecond: the window it races, between
# two commands of a script, is some milliseconds wide.
mkdir -m 0777 "$clone/tmp/race"
racer='
  my ($name, $target, $aside, $ready, $stop) = @ARGV;
  open(my $fh, ">", $ready) or die "cannot write $ready: $!\n";
  close $fh;
  my $took = 0;
  until (-e $stop) {
    if (!$took && lstat($name) && -f _ && rename($name, $aside)) {
      symlink($target, $name) or die "cannot plant the link at $name: $!\n";
      $took = 1;
    }
    select(undef, undef, undef, 0.0002);
  }
  # The list goes back, over the link.
  if ($took) {
    rename($aside, $name) or die "cannot put the list back at $name: $!\n";
  }
  print $took ? "took the list and planted the link\n" : "never found the list\n";
'
chroot "$clone" setpriv --reuid=65534 --regid=65534 --groups="$gid" -- \
  perl -e "$racer" "$list" "$secret" /var/lib/norvaneconfig/.taken /tmp/race/ready /tmp/race/stop \
  >"$top/racer.out" 2>&1 &
racerPid=$!
trap 'kill "$racerPid" 2>/dev/null || true; wait "$racerPid" 2>/dev/null || true' EXIT
for _ in $(seq 100); do
  [[ -e $clone/tmp/race/ready ]] && break
  kill -0 "$racerPid" 2>/dev/null || break
  sleep 0.1
done
[[ -e $clone/tmp/race/ready ]] || { cat "$top/racer.out" >&2; echo "the racing member did not start" >&2; exit 1; }

runDpkg -i /tmp/norvaneconfig.deb
touch "$clone/tmp/race/stop"
racerStatus=0
wait "$racerPid" || racerStatus=$?
trap - EXIT
raced=$(cat "$top/racer.out")
echo "the racing member: $raced"
[[ $racerStatus == 0 && $raced == 'took the list and planted the link' ]] ||
  fail "the member of norvane never reached the list in its folder, so nothing was raced"

[[ $(modeOf "$secret") == '0:0 600' ]] && cmp -s "$top/secret" "$clone$secret" ||
  fail "the install changed root's $secret through the member's link: now $(modeOf "$secret")"
checkList() {
  if [[ -L $clone$list || ! -f $clone$list ]]; then
    fail "$1: $list is not a file"
  else
    [[ $(modeOf "$list") == "0:$gid 660" ]] || fail "$1: $list is $(modeOf "$list"), not root:norvane 660"
    cmp -s "$top/list" "$clone$list" || fail "$1: $list lost its content"
  fi
  [[ -L $clone$beside && $(readlink "$clone$beside") == "$list" ]] ||
    fail "$1: $beside is not a link to $list"
}
checkList install
[[ $(modeOf /var/lib/norvaneconfig) == "0:$gid 2775" ]] ||
  fail "/var/lib/norvaneconfig is $(modeOf /var/lib/norvaneconfig), not root:norvane 2775"
[[ -d $clone/run/norvaneconfig && $(modeOf /run/norvaneconfig) == "0:$gid 3770" ]] ||
  fail "the install did not make /run/norvaneconfig root:norvane 3770"

runDpkg -i /tmp/norvaneconfig.deb
checkList upgrade
grep -qF "both $beside" "$dpkgLog" && fail "the upgrade finds two lists: $(cat "$dpkgLog")"

runDpkg --purge norvaneconfig
[[ ! -e $clone/opt/norvane/norvaneconfig ]] || fail "the purge left the program"
checkList purge
inClone dpkg-statoverride --list /var/lib/norvaneconfig >/dev/null &&
  fail "the purge left the folder's permission override"

# A list beside the program and another in the group's folder: both stay as
# they are, and the install says so.
rm "$clone$beside"
printf '[Other Ltd]\n' >"$clone$beside"
chmod 0600 "$clone$beside"
cp "$clone$beside" "$top/beside"
runDpkg -i /tmp/norvaneconfig.deb
grep -qF "both $beside and $list exist" "$dpkgLog" ||
  fail "the install with a list in both places does not say so: $(cat "$dpkgLog")"
[[ ! -L $clone$beside && $(modeOf "$beside") == '0:0 600' ]] && cmp -s "$top/beside" "$clone$beside" ||
  fail "the install changed the list beside the program although one was in the group's folder"
[[ $(modeOf "$list") == "0:$gid 660" ]] && cmp -s "$top/list" "$clone$list" ||
  fail "the install changed $list although a list was beside the program"
exit $status
TRIAL
)
if [[ $(id -u) != 0 ]] || ! command -v unshare >/dev/null || ! command -v setpriv >/dev/null; then
  # CI runs as root with util-linux; there the trial must not be left out.
  if [[ ${CI:-} == true ]]; then
    fail "the trial of the maintainer scripts needs root, unshare and setpriv"
  else
    echo "warning: the trial of the maintainer scripts was left out: it needs root, unshare and setpriv" >&2
  fi
else
  mkdir "$work/trial"
  unshare --mount --propagation private bash -c "$trial" trial "$deb" "$work/trial" \
    "$(readlink /proc/self/ns/mnt)" || fail "the trial of the maintainer scripts failed"
fi

echo "$deb:"
dpkg-deb -c "$deb"
exit $status
