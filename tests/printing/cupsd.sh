# Sourced by the tests that print through a CUPS server of their own: a
# cupsd with its configuration, spool and logs in a folder of the test's,
# listening on a Unix socket there only, whose queues write each job to a
# file in that folder. The server keeps each job's document as the engine
# sent it, in spool/d<job id in 5 digits>-001.
#
# start_cupsd <folder>: starts the server (its process id in $cupsd_pid)
# and exports CUPS_SERVER; on failure it says why and returns 1.
# add_queue <name> <file>: a queue of the generic PostScript driver whose
# jobs go to the file.
# stop_cupsd: stops the server when it runs.
# job_attribute <queue> <job id> <attribute>: the job's attribute as the
# server keeps it ("name (type) = value"), read over the socket.

start_cupsd() {
    cupsd_folder=$1
    cupsd_pid=
    if [ ! -x /usr/sbin/cupsd ]; then
        echo "cupsd is not installed"
        return 1
    fi
    mkdir -p "$cupsd_folder/spool/tmp" "$cupsd_folder/cache" "$cupsd_folder/state" "$cupsd_folder/ppd" \
        "$cupsd_folder/log" "$cupsd_folder/output" || return 1
    # The scheduler runs filters and backends as its own user (lp when run
    # by root), which must reach the queues' files.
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
        if [ $tries -gt 100 ] || ! kill -0 "$cupsd_pid" 2>/dev/null; then
            echo "cupsd did not start:"
            cat "$cupsd_folder/log/cupsd.out" "$cupsd_folder/log/error_log" 2>/dev/null
            cupsd_pid=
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
    if [ -n "$cupsd_pid" ]; then
        kill "$cupsd_pid" 2>/dev/null
        wait "$cupsd_pid" 2>/dev/null
        cupsd_pid=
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
