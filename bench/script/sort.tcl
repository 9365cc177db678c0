proc main {} { set l {}; for {set i 1} {$i <= 1000000} {incr i} { lappend l "w[expr {($i * 7919) % 1000003}]" }
 set s [join $l "\n"]; set lines [lsort [split $s "\n"]]; set s [join $lines "\n"]
 puts "[lindex $lines 0] [lindex $lines 499999] [lindex $lines 999999]" }
main
