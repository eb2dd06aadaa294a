#!/usr/bin/env bash
# Checks the desktop integration files with the tools the desktops use.
#
#   check-desktop-files.sh desktop  DESKTOP_FILE_VALIDATE FILE
#   check-desktop-files.sh metainfo APPSTREAMCLI FILE VERSION
#   check-desktop-files.sh units    SYSTEMD_ANALYZE UNIT_DIR
#
# A tool that is missing fails the check: it is installed by install-deps.sh.
set -euo pipefail
what=$1
tool=$2
if [[ -z $tool || $tool == *-NOTFOUND || ! -x $tool ]]; then
  echo "the tool for the $what check is not installed (scripts/install-deps.sh installs it)" >&2
  exit 1
fi

case $what in
  desktop)
    # desktop-file-validate exits 0 on hints; warnings and errors are faults.
    out=$("$tool" "$3" 2>&1) || { echo "$out" >&2; exit 1; }
    if [[ -n $out ]]; then
      echo "$out" >&2
      if grep -qE ': (error|warning):' <<<"$out"; then exit 1; fi
    fi
    ;;
  metainfo)
    # --strict: any issue above the pedantic level fails, without network.
    "$tool" validate --no-net --strict "$3"
    # The release list names the program's version.
    if ! grep -q "<release version=\"$4\"" "$3"; then
      echo "$3 has no release for version $4" >&2
      exit 1
    fi
    ;;
  units)
    dir=$3
    # A template is verified as an instance; this name needs systemd's
    # escaping, as a company name with a blank does.
    instance=$(systemd-escape 'Acme Ltd' 2>/dev/null || echo 'Acme\x20Ltd')
    out=$("$tool" verify "$dir/norvaneconfig-backup@$instance.service" \
      "$dir/norvaneconfig-backup@$instance.timer" \
      "$dir/norvaneconfig-backup-all.service" "$dir/norvaneconfig-backup-all.timer" \
      "$dir/norvaneconfig-backup-failed@norvaneconfig-backup-all.service.service" \
      2>&1) || { echo "$out" >&2; exit 1; }
    # verify reports some faults (a setting it ignores) without failing.
    if [[ -n $out ]]; then
      echo "$out" >&2
      exit 1
    fi
    grep -q '^ExecStart=.* --backup %I --verify --keep 7$' "$dir/norvaneconfig-backup@.service"
    grep -q '^ExecStart=.* --backup --all --jobs 2 --compress --verify --keep 7$' \
      "$dir/norvaneconfig-backup-all.service"
    grep -q '^OnFailure=norvaneconfig-backup-failed@%n.service$' \
      "$dir/norvaneconfig-backup-all.service"
    for timer in norvaneconfig-backup@.timer norvaneconfig-backup-all.timer; do
      grep -q '^Persistent=true$' "$dir/$timer"
      grep -q '^RandomizedDelaySec=' "$dir/$timer"
    done
    # A oneshot run without a start timeout could hold the timer for ever.
    for unit in norvaneconfig-backup@.service norvaneconfig-backup-all.service; do
      grep -qE '^TimeoutStartSec=[0-9]+(h|min|s)?$' "$dir/$unit"
    done
    grep -q '^Persistent=true$' "$dir/norvaneconfig-backup@.timer"
    grep -q '^RandomizedDelaySec=' "$dir/norvaneconfig-backup@.timer"
    ;;
  *)
    echo "unknown check $what" >&2
    exit 2
    ;;
esac
