# The network of a volume of the tests' own, sourced by its script: a network namespace with
# a bridge that has an address of its own and no way out, and a mount namespace beside it,
# held by one process. Daemons started in it (in_network) listen and connect on that address
# alone, so two volumes at once never meet, nothing outside reaches them, and no name needs
# to resolve: the address is the daemons' host. Clients that mount join the network only,
# so that their mounts are the machine's.
#
#   start_network DIR   (sets network, the holder's process id, and in_network and
#                        in_network_and_mounts, the commands that run a program there, a
#                        program started in the background with them is $!; false where
#                        it failed)
#   "${in_network[@]}" COMMAND...
#   "${in_network_and_mounts[@]}" COMMAND...
#   end_network         (ends every process in the namespace by its id, the holder last)
node_address=10.211.0.1

start_network() {
  unshare --net --mount --propagation private sh -c '
    ip link set lo up && ip link add board0 type bridge && ip link set board0 up &&
      ip address add '"$node_address"'/24 dev board0 || exit 1
    echo up
    exec sleep 86400' </dev/null >"$1/network" 2>/dev/null &
  network=$!
  in_network=(nsenter --net="/proc/$network/ns/net")
  in_network_and_mounts=("${in_network[@]}" --mount="/proc/$network/ns/mnt")
  for _ in $(seq 50); do
    grep -q up "$1/network" 2>/dev/null && return 0
    kill -0 "$network" 2>/dev/null || break
    sleep 0.1
  done
  return 1
}

# The processes whose network is the namespace's, the holder among them.
network_processes() {
  local pid own
  own=$(readlink "/proc/$network/ns/net" 2>/dev/null) || return
  for pid in $(ls /proc | grep '^[0-9]*$'); do
    [ "$(readlink "/proc/$pid/ns/net" 2>/dev/null)" = "$own" ] && echo "$pid"
  done
}

end_network() {
  local pid left
  [ -n "${network:-}" ] || return 0
  left=$(network_processes)
  for pid in $left; do [ "$pid" != "$network" ] && kill "$pid" 2>/dev/null; done
  for _ in $(seq 50); do
    left=$(network_processes | grep -vx "$network")
    [ -z "$left" ] && break
    sleep 0.1
  done
  for pid in $left; do kill -KILL "$pid" 2>/dev/null; done
  kill "$network" 2>/dev/null
  wait "$network" 2>/dev/null
  network=
}
