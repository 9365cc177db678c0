proc main {} { set s ""; for {set i 1} {$i <= 1000000} {incr i} { append s "$i\n" }
 set lines [split $s "\n"]; set total 0
 for {set i 0} {$i < 1000000} {incr i} { incr total [lindex $lines $i] }
 puts $total }
main
