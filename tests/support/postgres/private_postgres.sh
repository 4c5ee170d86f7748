#!/usr/bin/env bash
# A private PostgreSQL for tests: a fresh cluster in a short folder under /tmp, reachable only
# through a Unix socket in that folder, run by an unprivileged user.
#
#   private_postgres.sh start FILE    make and start a server; FILE receives its connection
#                                     string (key=value form), FILE.server the server's folder
#   private_postgres.sh stop FILE     stop it (fast) and remove its folder
#   private_postgres.sh pause FILE    stop it and keep its data (an outage)
#   private_postgres.sh resume FILE   start a paused server again
#
# Exits 77 when PostgreSQL is not installed (FILE then holds nothing), so that CTest and the
# callers can say they skip. As root the server runs as the "postgres" system user (or
# nobody): initdb refuses root. Every wait is bounded.
set -euo pipefail

mode="${1:?usage: private_postgres.sh start|stop|pause|resume FILE}"
file="${2:?usage: private_postgres.sh start|stop|pause|resume FILE}"
wait_seconds=30

# The newest installed server's binaries.
bindir=""
for candidate in $(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V); do
  [ -x "$candidate/initdb" ] && [ -x "$candidate/pg_ctl" ] && bindir="$candidate"
done

# Runs a command as the server's user: as is for a normal user, through setpriv for root.
as_server_user() {
  if [ "$(id -u)" -eq 0 ]; then
    setpriv --reuid="$server_user" --regid="$server_group" --clear-groups -- "$@"
  else
    "$@"
  fi
}

pick_server_user() {
  if [ "$(id -u)" -ne 0 ]; then
    server_user="$(id -un)"; server_group="$(id -gn)"
  elif id postgres >/dev/null 2>&1; then
    server_user=postgres; server_group="$(id -gn postgres)"
  else
    server_user=nobody; server_group="$(id -gn nobody)"
  fi
}

# The server folder recorded by start; refuses anything that is not one of ours.
server_folder() {
  local folder
  folder="$(cat "$file.server" 2>/dev/null || true)"
  case "$folder" in
    /tmp/lp-pg.*) ;;
    *) return 1 ;;
  esac
  [ -f "$folder/lanprobe-private-server" ] || return 1
  echo "$folder"
}

pg_ctl_in() {
  local folder="$1"; shift
  # The server's user may not enter the caller's working directory.
  (cd "$folder" && as_server_user "$bindir/pg_ctl" -D "$folder/data" "$@")
}

start_server() {
  local folder="$1"
  if ! pg_ctl_in "$folder" -l "$folder/server.log" -w -t "$wait_seconds" start >/dev/null; then
    echo "private_postgres.sh: the server did not start; its log:" >&2
    tail -n 30 "$folder/server.log" >&2 || true
    return 1
  fi
}

stop_server() {
  local folder="$1"
  [ -f "$folder/data/postmaster.pid" ] || return 0
  if ! pg_ctl_in "$folder" -m fast -w -t "$wait_seconds" stop >/dev/null 2>&1; then
    # Still running after the bounded wait: end the server we started, by its pid.
    local pid
    pid="$(head -n 1 "$folder/data/postmaster.pid" 2>/dev/null || true)"
    [[ "$pid" =~ ^[0-9]+$ ]] && kill -9 "$pid" 2>/dev/null || true
  fi
}

pick_server_user
case "$mode" in
  start)
    : >"$file"
    if [ -z "$bindir" ]; then
      echo "SKIP: PostgreSQL is not installed (Debian package postgresql)" >&2
      exit 77
    fi
    folder="$(mktemp -d /tmp/lp-pg.XXXXXX)"
    touch "$folder/lanprobe-private-server"
    echo "$folder" >"$file.server"
    chown "$server_user:$server_group" "$folder"
    chmod 700 "$folder"
    # A random port: it only names the socket file, yet keeps two servers' sockets apart in
    # messages. The role with a password exists so that tests can check what a refused login
    # shows; its real password is random and known to nobody.
    port=$((40000 + RANDOM % 20000))
    role_password="$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')"
    (cd "$folder" && as_server_user "$bindir/initdb" -D "$folder/data" -U lanprobe -A trust \
      -E UTF8 --locale=C --no-sync >"$folder/initdb.log" 2>&1) || {
      cat "$folder/initdb.log" >&2
      exit 1
    }
    cat >>"$folder/data/postgresql.conf" <<EOF
listen_addresses = ''
unix_socket_directories = '$folder'
port = $port
fsync = off
synchronous_commit = off
full_page_writes = off
max_connections = 60
shared_buffers = 32MB
EOF
    # Password login for that one role; every other local login is trusted: the socket's
    # folder is open only to the server's user (and root).
    cat >"$folder/data/pg_hba.conf" <<EOF
local all lanprobe_password scram-sha-256
local all all trust
EOF
    start_server "$folder"
    as_server_user "$bindir/psql" -X -q -h "$folder" -p "$port" -U lanprobe -d postgres \
      -v ON_ERROR_STOP=1 -c "CREATE ROLE lanprobe_password LOGIN PASSWORD '$role_password'" \
      -c "CREATE DATABASE lanprobe" >/dev/null
    echo "host=$folder port=$port user=lanprobe dbname=lanprobe" >"$file"
    ;;
  stop)
    folder="$(server_folder)" || exit 0
    stop_server "$folder"
    rm -rf "$folder"
    rm -f "$file.server"
    : >"$file"
    ;;
  pause)
    folder="$(server_folder)" || { echo "private_postgres.sh: no server for $file" >&2; exit 1; }
    stop_server "$folder"
    ;;
  resume)
    folder="$(server_folder)" || { echo "private_postgres.sh: no server for $file" >&2; exit 1; }
    start_server "$folder"
    ;;
  *)
    echo "private_postgres.sh: unknown mode $mode (start, stop, pause or resume)" >&2
    exit 2
    ;;
esac
