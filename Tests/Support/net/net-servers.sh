#!/usr/bin/env bash
# Starts and stops the FTP servers the network tests talk to, on 127.0.0.1
# only: pure-ftpd with one virtual user (no system account) and the
# scripted server of scripted_ftp_server.py. Each writes NAME.env in DIR
# (ports, root folder, login, pid); stop ends each server by its pid.
#
#   net-servers.sh start DIR [--big]   (--big adds a 200 MiB file for the benchmark)
#   net-servers.sh stop DIR
set -euo pipefail

cmd=${1:?start or stop}
dir=${2:?fixture directory}
here=$(cd "$(dirname "$0")" && pwd)

free_port() {
    python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

wait_for_port() {  # port pid
    for _ in $(seq 1 100); do
        if python3 -c "import socket,sys; socket.create_connection(('127.0.0.1', $1), 0.2).close()" 2>/dev/null; then
            return 0
        fi
        kill -0 "$2" 2>/dev/null || return 1
        sleep 0.05
    done
    return 1
}

stop_one() {  # env file
    [ -f "$1" ] || return 0
    local pid
    pid=$(sed -n 's/^PID=//p' "$1")
    if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
        kill "$pid" 2>/dev/null || true
        for _ in $(seq 1 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
        kill -9 "$pid" 2>/dev/null || true
    fi
    rm -f "$1"
}

start_pureftpd() {
    local big=$1
    if ! command -v pure-ftpd >/dev/null || ! command -v pure-pw >/dev/null; then
        echo "net-servers: pure-ftpd is not installed (scripts/setup.sh installs it); its tests are skipped"
        return 0
    fi
    local base=$dir/pureftpd
    rm -rf "$base"
    mkdir -p "$base/root/sub"
    # The virtual user's files belong to an unprivileged uid (nobody when we
    # are root, else ourselves): no system account is made.
    local uid gid
    if [ "$(id -u)" = 0 ]; then uid=65534; gid=65534; else uid=$(id -u); gid=$(id -g); fi
    : > "$base/root/empty.bin"
    printf 'Z' > "$base/root/one.bin"
    head -c 1048576 /dev/urandom > "$base/root/1mib.bin"
    head -c 52428800 /dev/urandom > "$base/root/50mib.bin"
    # One segment short of the client's limit: the largest file it takes.
    if [ "$big" = 1 ]; then head -c $((0x0C800000 - 1460)) /dev/urandom > "$base/root/200mib.bin"; fi
    # Over the limit by one byte.
    truncate -s $((0x0C800000 - 1459)) "$base/root/toolarge.bin"
    printf 'nested file\n' > "$base/root/sub/nested.txt"
    chown -R "$uid:$gid" "$base/root"
    local password=860
    (echo "$password"; echo "$password") | pure-pw useradd target -u "$uid" -g "$gid" -d "$base/root" \
        -f "$base/passwd" >/dev/null
    # pure-pw hashes with argon2 at a cost meant for real accounts, which
    # makes every login take seconds; the test account takes a SHA-512
    # crypt hash instead.
    if command -v openssl >/dev/null; then
        local hash
        hash=$(openssl passwd -6 "$password")
        awk -F: -v OFS=: -v h="$hash" '$1 == "target" { $2 = h } { print }' "$base/passwd" > "$base/passwd.new"
        mv "$base/passwd.new" "$base/passwd"
    fi
    pure-pw mkdb "$base/passwd.pdb" -f "$base/passwd"
    local port pasv
    port=$(free_port)
    pasv=$(free_port)
    pure-ftpd -S "127.0.0.1,$port" -l "puredb:$base/passwd.pdb" -E -A -H -u 1 \
        -p "$pasv:$((pasv + 9))" -c 20 -C 20 > "$base/log" 2>&1 < /dev/null &
    local pid=$!
    if ! wait_for_port "$port" "$pid"; then
        echo "net-servers: pure-ftpd did not start:"; cat "$base/log"
        kill "$pid" 2>/dev/null || true
        return 1
    fi
    cat > "$dir/pureftpd.env" <<ENV
PORT=$port
PASV_FIRST=$pasv
PASV_LAST=$((pasv + 9))
ROOT=$base/root
USER=target
PASSWORD=$password
PID=$pid
ENV
    echo "net-servers: pure-ftpd on 127.0.0.1:$port (pid $pid)"
}

start_scripted() {
    local base=$dir/scripted
    rm -rf "$base"
    mkdir -p "$base"
    python3 "$here/scripted_ftp_server.py" --port-file "$base/port" --scenario-file "$base/scenario.json" \
        > "$base/log" 2>&1 < /dev/null &
    local pid=$!
    for _ in $(seq 1 100); do [ -s "$base/port" ] && break; sleep 0.05; done
    if [ ! -s "$base/port" ]; then
        echo "net-servers: the scripted server did not start:"; cat "$base/log"
        kill "$pid" 2>/dev/null || true
        return 1
    fi
    cat > "$dir/scripted.env" <<ENV
PORT=$(cat "$base/port")
SCENARIO=$base/scenario.json
ROOT=$base
PID=$pid
ENV
    echo "net-servers: scripted server on 127.0.0.1:$(cat "$base/port") (pid $pid)"
}

case $cmd in
    start)
        mkdir -p "$dir"
        stop_one "$dir/pureftpd.env"
        stop_one "$dir/scripted.env"
        start_pureftpd "$([ "${3:-}" = --big ] && echo 1 || echo 0)"
        start_scripted
        ;;
    stop)
        stop_one "$dir/pureftpd.env"
        stop_one "$dir/scripted.env"
        rm -rf "$dir/pureftpd"
        ;;
    *) echo "usage: $0 start|stop DIR" >&2; exit 2 ;;
esac
