#!/usr/bin/env bash
# A disk image of its own for the tests, mounted through FUSE as a disk of this machine is:
# a FAT32 image through fusefat, or an NTFS image through ntfs-3g (with permissions).
#
#   local_disk_image.sh DIR fat|ntfs
#
# As gluster_volume.sh: DIR is made and removed. It prints "skipped: WHY" where the machine
# cannot mount one, "failed: WHY" where mounting failed, else "version TEXT", "mount PATH"
# and "ready"; then waits for its standard input to end, unmounts, waits for the FUSE
# program to end and removes DIR, also when told to end (TERM, INT, HUP). Its last line
# is "gone".
set -u
dir=$1
kind=$2

. "$(dirname "$0")/volume_script.sh"

case "$kind" in
  fat) programs=(mkfs.fat fusefat) ;;
  ntfs) programs=(mkfs.ntfs ntfs-3g) ;;
  *) skip "no such kind of image: $kind" ;;
esac
require "a FUSE disk image" "${programs[@]}"
mkdir -p "$dir/disk" || skip "cannot make $dir"
image=$dir/disk.img
mount=$dir/disk
daemon=
mounted=

down() {
  trap '' TERM INT HUP
  [ -n "${reader:-}" ] && kill "$reader" 2>/dev/null
  if [ -n "$mounted" ]; then
    umount "$mount" 2>/dev/null || umount -l "$mount" 2>/dev/null
  fi
  if [ -n "$daemon" ]; then
    for _ in $(seq 100); do kill -0 "$daemon" 2>/dev/null || break; sleep 0.1; done
    kill "$daemon" 2>/dev/null
    wait "$daemon" 2>/dev/null
  fi
  rm -rf "$dir"
  say gone
  exit 0
}
trap down TERM INT HUP
fail() {
  [ -f "$dir/log" ] && tail -3 "$dir/log" | sed 's/^/log: /'
  say "failed: $*"
  down
}

truncate -s 64M "$image" || fail "cannot make $image"
case "$kind" in
  fat)
    mkfs.fat -F 32 "$image" >"$dir/log" 2>&1 || fail "mkfs.fat"
    fusefat -f -o rw+ "$image" "$mount" </dev/null >>"$dir/log" 2>&1 &
    daemon=$!
    version="fusefat $(dpkg-query -W -f '${Version}' fusefat 2>/dev/null)"
    ;;
  ntfs)
    mkfs.ntfs -F -Q "$image" >"$dir/log" 2>&1 || fail "mkfs.ntfs"
    # With the files' own permissions, as a board keeps them: by default ntfs-3g shows every
    # file writable by all, and no file of the run's own can be private there.
    ntfs-3g -o no_detach,permissions "$image" "$mount" </dev/null >>"$dir/log" 2>&1 &
    daemon=$!
    version=$(ntfs-3g --version 2>&1 | head -1)
    ;;
esac
wait_mounted "$mount" "$daemon" || fail "the $kind image did not mount"
mounted=yes
say "version $version"
say "mount $mount"
serve
