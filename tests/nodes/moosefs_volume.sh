#!/usr/bin/env bash
# A MooseFS of its own for the tests: a master, a metalogger and three chunk servers, each
# with its data and configuration under DIR, on a network of their own (node_network.sh),
# mounted with mfsmount once per argument (each mount stands for a node of the board).
#
#   moosefs_volume.sh DIR OPTIONS...
#
# As gluster_volume.sh: DIR is made and removed; each OPTIONS is a mount's -o list ("-" for
# none). It prints "skipped: WHY" and ends where the machine cannot hold one, "failed: WHY"
# (after the logs' last errors) where starting one failed, else "version TEXT", one
# "mount PATH" line a mount and "ready". Then it waits for its standard input to end, and
# takes everything down: unmounts, ends its daemons by their process ids and removes DIR,
# also when it fails half-way or is told to end (TERM, INT, HUP). Its last line is "gone".
set -u
dir=$1
shift
chunk_servers=3

. "$(dirname "$0")/volume_script.sh"

require MooseFS mfsmaster mfsmetalogger mfschunkserver mfsmount unshare nsenter ip
empty=/var/lib/mfs/metadata.mfs.empty
[ -f "$empty" ] || skip "$empty is missing (moosefs-master)"

. "$(dirname "$0")/node_network.sh"
network=
daemons=()
clients=()
mounts=()
mkdir -p "$dir"/{master,metalogger,log} || skip "cannot make $dir"

down() {
  trap '' TERM INT HUP
  local mount pid
  [ -n "${reader:-}" ] && kill "$reader" 2>/dev/null
  for mount in "${mounts[@]}"; do
    umount "$mount" 2>/dev/null || umount -l "$mount" 2>/dev/null
  done
  # The mounts' clients end with their unmount; the daemons are told to end, the master last.
  for pid in "${clients[@]}"; do wait "$pid" 2>/dev/null; done
  for ((i = ${#daemons[@]} - 1; i >= 0; i--)); do
    kill "${daemons[i]}" 2>/dev/null
    for _ in $(seq 100); do kill -0 "${daemons[i]}" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "${daemons[i]}" 2>/dev/null
    wait "${daemons[i]}" 2>/dev/null
  done
  end_network
  rm -rf "$dir"
  say gone
  exit 0
}
trap down TERM INT HUP
fail() {
  for log in "$dir"/log/*.log; do
    [ -f "$log" ] && tail -3 "$log" | sed 's/^/log: /'
  done
  say "failed: $*"
  down
}

start_network "$dir" || fail "no network namespace with a bridge (ip, unshare)"

# What every daemon's configuration has: root, its own folders, the namespace's address.
common() {
  cat <<CFG
WORKING_USER = root
WORKING_GROUP = root
SYSLOG_IDENT = sharedfile-$1
DATA_PATH = $dir/$1
LOCK_MEMORY = 0
NICE_LEVEL = 0
DISABLE_OOM_KILLER = 0
CFG
}
{
  common master
  cat <<CFG
EXPORTS_FILENAME = $dir/exports.cfg
TOPOLOGY_FILENAME = $dir/topology.cfg
MATOML_LISTEN_HOST = $node_address
MATOCS_LISTEN_HOST = $node_address
MATOCL_LISTEN_HOST = $node_address
CFG
} >"$dir/master.cfg"
echo "* / rw,alldirs,maproot=0" >"$dir/exports.cfg"
: >"$dir/topology.cfg"
cp "$empty" "$dir/master/metadata.mfs"
{
  common metalogger
  echo "MASTER_HOST = $node_address"
} >"$dir/metalogger.cfg"

# A daemon in the foreground, in the background, its output to its log.
start() {
  local name=$1
  shift
  "${in_network[@]}" "$@" -f -c "$dir/$name.cfg" start </dev/null >"$dir/log/$name.log" 2>&1 &
  daemons+=($!)
}

start master mfsmaster
for _ in $(seq 100); do
  "${in_network[@]}" bash -c "exec 3<>/dev/tcp/$node_address/9421" 2>/dev/null && break
  kill -0 "${daemons[0]}" 2>/dev/null || fail "mfsmaster ended"
  sleep 0.1
done
start metalogger mfsmetalogger
for n in $(seq "$chunk_servers"); do
  mkdir -p "$dir/chunks$n/disk" || fail "cannot make $dir/chunks$n"
  echo "$dir/chunks$n/disk" >"$dir/chunks$n.hdd"
  {
    common "chunks$n"
    cat <<CFG
HDD_CONF_FILENAME = $dir/chunks$n.hdd
HDD_LEAVE_SPACE_DEFAULT = 0
BIND_HOST = $node_address
MASTER_HOST = $node_address
CSSERV_LISTEN_HOST = $node_address
CSSERV_LISTEN_PORT = $((9422 + 10 * n))
CFG
  } >"$dir/chunks$n.cfg"
  start "chunks$n" mfschunkserver
done
for pid in "${daemons[@]}"; do kill -0 "$pid" 2>/dev/null || fail "a daemon ended at its start"; done
say "version MooseFS $(mfsmaster -v 2>&1 | sed -n 's/^version: \([^ ]*\).*/\1/p')"

n=0
for options in "$@"; do
  n=$((n + 1))
  mount=$dir/node$n
  mkdir -p "$mount"
  flags=mfsmaster=$node_address
  [ "$options" != - ] && flags="$flags,$options"
  "${in_network[@]}" mfsmount "$mount" -f -o "$flags" </dev/null >"$dir/log/node$n.log" 2>&1 &
  clients+=($!)
  wait_mounted "$mount" "${clients[-1]}" || fail "mount $n"
  mounts+=("$mount")
  say "mount $mount"
done
# Every chunk server registered and its folder scanned, so that the first write finds
# where to go.
for _ in $(seq 100); do
  [ "$(grep -c 'chunkserver register end' "$dir/log/master.log")" -ge "$chunk_servers" ] &&
    [ "$(cat "$dir"/log/chunks*.log | grep -c 'scanning folder .*: complete')" -ge "$chunk_servers" ] &&
    break
  sleep 0.1
done
serve
