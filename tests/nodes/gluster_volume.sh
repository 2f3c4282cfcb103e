#!/usr/bin/env bash
# A GlusterFS volume of its own for the tests: a glusterd with a private working directory,
# run directory, socket and logs, on a loopback of its own, one brick, mounted once per
# argument with mount -t glusterfs (each mount stands for a node of the board).
#
#   gluster_volume.sh DIR OPTIONS...
#
# DIR is made and removed; each OPTIONS is a mount's -o list ("-" for none). It prints
# "skipped: WHY" and ends where the machine cannot hold a volume, "failed: WHY" (after the
# logs' last errors) where starting one failed, else one "mount PATH" line a mount and then
# "ready". Nothing it starts holds its standard output. It then waits for its standard input to end, and takes
# everything down: unmounts, stops and deletes the volume, ends its daemons by their
# process ids and removes DIR, also when it fails half-way or is told to end (TERM, INT,
# HUP). Its last line is "gone".
#
# A brick fetches its volume file from its glusterd at the standard port on the brick's host,
# whatever port that glusterd listens on: so each volume gets a network namespace of its own,
# with only a loopback in it, and two runs at once never meet.
set -u
dir=$1
shift
volume=board

say() { printf '%s\n' "$*"; }
skip() { say "skipped: $*"; say gone; exit 0; }

[ "$(id -u)" -eq 0 ] || skip "mounting GlusterFS needs root"
for program in glusterd gluster mount.glusterfs unshare nsenter ip; do
  command -v "$program" >/dev/null || skip "$program is not installed (scripts/install-packages)"
done
[ -c /dev/fuse ] && grep -qw fuse /proc/filesystems || skip "this kernel has no FUSE"
# The command line takes no brick on 127.0.0.1 or localhost: a name that resolves to a
# loopback address, this machine's own where it does.
host=
for name in "$(hostname)" $(awk '$1 ~ /^127\./ { for (i = 2; i <= NF; i++) print $i }' /etc/hosts); do
  case "$name" in localhost | localhost.* | ip6-*) continue ;; esac
  if getent ahostsv4 "$name" | awk '{ print $1 }' | grep -q '^127\.'; then
    host=$name
    break
  fi
done
[ -n "$host" ] || skip "no host name resolves to a loopback address"

mkdir -p "$dir"/{work,run,log,brick} || skip "cannot make $dir"
daemon=
netns=
mounts=()
sockets=()

in_namespace() { nsenter --net="/proc/$daemon/ns/net" "$@"; }
cli() {
  in_namespace timeout 60 gluster --mode=script --glusterd-sock="$dir/run/glusterd.socket" \
    --log-file="$dir/log/cli.log" "$@"
}

# Everything down, in order, and nothing left behind whatever got started.
down() {
  trap '' TERM INT HUP
  local mount pid
  [ -n "${reader:-}" ] && kill "$reader" 2>/dev/null
  for mount in "${mounts[@]}"; do
    umount "$mount" 2>/dev/null || umount -l "$mount" 2>/dev/null
  done
  if [ -n "$daemon" ] && kill -0 "$daemon" 2>/dev/null; then
    cli volume stop "$volume" force >/dev/null 2>&1
    cli volume delete "$volume" >/dev/null 2>&1
  fi
  # What is left in the volume's namespace is the volume's: the daemon, a brick, a client.
  if [ -n "$netns" ]; then
    for pid in $(ls /proc | grep '^[0-9]*$'); do
      [ "$(readlink "/proc/$pid/ns/net" 2>/dev/null)" = "$netns" ] && kill "$pid" 2>/dev/null
    done
    for _ in $(seq 50); do
      left=
      for pid in $(ls /proc | grep '^[0-9]*$'); do
        [ "$(readlink "/proc/$pid/ns/net" 2>/dev/null)" = "$netns" ] && left="$left $pid"
      done
      [ -z "$left" ] && break
      sleep 0.1
    done
    for pid in $left; do kill -KILL "$pid" 2>/dev/null; done
  fi
  [ -n "$daemon" ] && wait "$daemon" 2>/dev/null
  # The brick's socket is the one thing glusterd keeps outside the run directory.
  rm -f "${sockets[@]}"
  rm -rf "$dir"
  say gone
  exit 0
}
trap down TERM INT HUP
fail() {
  for log in "$dir"/log/*.log "$dir"/log/bricks/*.log; do
    [ -f "$log" ] && grep -h ' [EC] \[' "$log" | tail -3 | sed 's/^/log: /'
  done
  say "failed: $*"
  down
}

cat >"$dir/glusterd.vol" <<VOL
volume management
    type mgmt/glusterd
    option working-directory $dir/work
    option run-directory $dir/run
    option logging-directory $dir/log
    option glusterd-sockfile $dir/run/glusterd.socket
    option transport-type socket
    option transport.socket.bind-address 127.0.0.1
    option transport.socket.listen-port 24007
    option transport.socket.read-fail-log off
    option ping-timeout 0
    option event-threads 1
    option base-port 49152
    option max-port 49251
end-volume
VOL

unshare --net sh -c 'ip link set lo up && exec glusterd -N -f "$1" -p "$2" -l "$3"' glusterd \
  "$dir/glusterd.vol" "$dir/run/glusterd.pid" "$dir/log/glusterd.log" </dev/null >/dev/null 2>&1 &
daemon=$!
for _ in $(seq 100); do
  netns=$(readlink "/proc/$daemon/ns/net" 2>/dev/null)
  [ -n "$netns" ] && [ "$netns" != "$(readlink /proc/$$/ns/net)" ] && break
  netns=
  sleep 0.1
done
[ -n "$netns" ] || fail "glusterd did not start"
for _ in $(seq 100); do
  cli volume list >/dev/null 2>&1 && break
  kill -0 "$daemon" 2>/dev/null || fail "glusterd ended"
  sleep 0.2
done
cli volume create "$volume" "$host:$dir/brick" force >/dev/null || fail "volume create"
cli volume start "$volume" >/dev/null
started=$?
for pidfile in "$dir"/run/vols/"$volume"/*.pid; do
  [ -f "$pidfile" ] || continue
  socket=$(tr '\0' '\n' <"/proc/$(cat "$pidfile")/cmdline" 2>/dev/null | sed -n '/^-S$/{n;p}')
  [ -n "$socket" ] && sockets+=("$socket")
done
[ "$started" -eq 0 ] || fail "volume start"

n=0
for options in "$@"; do
  n=$((n + 1))
  mount=$dir/node$n
  mkdir -p "$mount"
  flags="log-file=$dir/log/node$n.log"
  [ "$options" != - ] && flags="$flags,$options"
  in_namespace mount -t glusterfs -o "$flags" "$host:/$volume" "$mount" </dev/null >/dev/null 2>&1 ||
    fail "mount $n"
  mounts+=("$mount")
  say "mount $mount"
done
say ready
# Read in the background (its input given, as bash gives /dev/null otherwise) and waited
# for: bash runs a trap only once the command in the foreground has ended, and cat ends
# only when the control pipe closes.
cat <&0 >/dev/null &
reader=$!
wait "$reader"
down
