proc main {} { set s ""; for {set i 1} {$i <= 20000} {incr i} { append s "line $i\n" }
 set lines [split $s "\n"]; set k 1; set total 0
 for {set n 0} {$n < 2000000} {incr n} { set k [expr {($k * 75 + 74) % 65537}]
  incr total [string length [lindex $lines [expr {$k % 20000}]]] }
 puts $total }
main
