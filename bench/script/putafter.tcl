proc main {} { set s ""; for {set i 1} {$i <= 200000} {incr i} { append s "$i\n" }
 set lines [split $s "\n"]
 for {set i 0} {$i < 200000} {incr i} { lset lines $i "[lindex $lines $i],x" }
 set s [join $lines "\n"]; puts "[string length $s] [lindex $lines 199999]" }
main
