# Sourced by the tests that print through a CUPS server of their own: a
# cupsd with its configuration, spool and logs in a folder of its own,
# listening on a Unix socket there only, whose queues write each job to a
# file in that folder. The server keeps each job's document as the engine
# sent it, in $cupsd_folder/spool/d<job id in 5 digits>-001.
#
# The folder lies in /tmp, not in the test's own folders: run by root, the
# server runs its filters and backends as lp, which must reach the spool,
# and a folder of the test's may lie below one only its owner can enter
# (a home folder, or one made by mktemp -d). A short path keeps the
# server's socket within the length a socket address holds, too.
#
# need_cupsd: ends the test as skipped (status 77) when the server or its
# tools are not installed.
# start_cupsd: makes the folder (in $cupsd_folder) and starts the server
# (its process id in $cupsd_pid), and exports CUPS_SERVER; on failure it
# says why and returns 1. It first removes the folders of this user's
# earlier tests that were killed before they could (a time-out kills a
# test without running its traps).
# add_queue <name> <file>: a queue of the generic PostScript driver whose
# jobs go to the file.
# stop_cupsd: stops the server when it runs and removes its folder.
# job_attribute <queue> <job id> <attribute>: the job's attribute as the
# server keeps it ("name (type) = value"), read over the socket.

cupsd_skipped=77

# The server and lpadmin live in the administrator's folders, which an
# ordinary user's PATH leaves out.
PATH=$PATH:/usr/sbin:/sbin

need_cupsd() {
    for tool in /usr/sbin/cupsd lpadmin lpstat ipptool; do
        if ! command -v "$tool" >/dev/null 2>&1; then
            echo "SKIP $tool is not installed: nothing to print through"
            exit $cupsd_skipped
        fi
    done
}

# Removes the server folders of this user whose test no longer runs: each
# names its test's process in the file owner.
sweep_cupsd_folders() {
    for stale in /tmp/kxcups.*; do
        [ -d "$stale" ] && [ -O "$stale" ] && [ -f "$stale/owner" ] || continue
        owner=$(cat "$stale/owner" 2>/dev/null)
        case $owner in
            ''|*[!0-9]*) continue ;;
        esac
        kill -0 "$owner" 2>/dev/null || rm -rf "$stale"
    done
}

start_cupsd() {
    cupsd_pid=
    sweep_cupsd_folders
    cupsd_folder=$(mktemp -d /tmp/kxcups.XXXXXXXX) || return 1
    echo $$ > "$cupsd_folder/owner" || return 1
    mkdir -p "$cupsd_folder/spool/tmp" "$cupsd_folder/cache" "$cupsd_folder/state" "$cupsd_folder/ppd" \
        "$cupsd_folder/log" "$cupsd_folder/output" || return 1
    # The scheduler's own user reaches the folder and writes the queues'
    # files.
    chmod 0755 "$cupsd_folder"
    chmod 1777 "$cupsd_folder/spool/tmp" "$cupsd_folder/output"
    cupsd_socket=$cupsd_folder/cups.sock
    cat > "$cupsd_folder/cupsd.conf" <<CONF
Listen $cupsd_socket
LogLevel warn
AccessLogLevel all
MaxLogSize 0
PreserveJobFiles Yes
Browsing Off
DefaultAuthType None
WebInterface No
<Location />
  Order allow,deny
  Allow all
</Location>
<Policy default>
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
CONF
    cat > "$cupsd_folder/cups-files.conf" <<CONF
ServerRoot $cupsd_folder
RequestRoot $cupsd_folder/spool
TempDir $cupsd_folder/spool/tmp
CacheDir $cupsd_folder/cache
StateDir $cupsd_folder/state
ServerBin /usr/lib/cups
DataDir /usr/share/cups
FileDevice Yes
ErrorLog $cupsd_folder/log/error_log
AccessLog $cupsd_folder/log/access_log
PageLog $cupsd_folder/log/page_log
Sandboxing Relaxed
CONF
    /usr/sbin/cupsd -f -c "$cupsd_folder/cupsd.conf" -s "$cupsd_folder/cups-files.conf" \
        > "$cupsd_folder/log/cupsd.out" 2>&1 &
    cupsd_pid=$!
    CUPS_SERVER=$cupsd_socket
    export CUPS_SERVER
    tries=0
    until [ -S "$cupsd_socket" ] && lpstat -r 2>/dev/null | grep -q "is running"; do
        tries=$((tries + 1))
        if [ $tries -gt 300 ] || ! kill -0 "$cupsd_pid" 2>/dev/null; then
            echo "cupsd did not start:"
            cat "$cupsd_folder/log/cupsd.out" "$cupsd_folder/log/error_log" 2>/dev/null
            stop_cupsd
            return 1
        fi
        sleep 0.1
    done
    return 0
}

add_queue() {
    if ! lpadmin -p "$1" -E -v "file:$2" -m drv:///sample.drv/generic.ppd > "$cupsd_folder/lpadmin.out" 2>&1; then
        echo "lpadmin failed:"
        cat "$cupsd_folder/lpadmin.out"
        return 1
    fi
}

stop_cupsd() {
    if [ -n "${cupsd_pid:-}" ]; then
        kill "$cupsd_pid" 2>/dev/null
        # Up to 10 s to end its jobs and leave, then it is killed.
        tries=0
        while kill -0 "$cupsd_pid" 2>/dev/null && [ $tries -lt 100 ]; do
            tries=$((tries + 1))
            sleep 0.1
        done
        kill -9 "$cupsd_pid" 2>/dev/null
        wait "$cupsd_pid" 2>/dev/null
        cupsd_pid=
    fi
    if [ -n "${cupsd_folder:-}" ]; then
        rm -rf "$cupsd_folder"
        cupsd_folder=
    fi
}

job_attribute() {
    socket=$(/usr/bin/python3 -c 'import sys, urllib.parse; print(urllib.parse.quote(sys.argv[1], safe=""))' \
        "$CUPS_SERVER")
    cat > "$cupsd_folder/job.test" <<TEST
{
  OPERATION Get-Job-Attributes
  GROUP operation-attributes-tag
  ATTR charset attributes-charset utf-8
  ATTR naturalLanguage attributes-natural-language en
  ATTR uri printer-uri \$uri
  ATTR integer job-id $2
  ATTR name requesting-user-name $(id -un)
  ATTR keyword requested-attributes $3
}
TEST
    ipptool -tv "ipp://$socket/printers/$1" "$cupsd_folder/job.test" 2>/dev/null | sed -n "s/^ *\\($3 (.*\\)/\\1/p"
}
