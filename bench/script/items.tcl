proc main {} { set s ""; for {set i 1} {$i <= 2000000} {incr i} { append s "$i," }
 set items [split $s ","]; set total 0
 for {set i 0} {$i < 2000000} {incr i} { incr total [lindex $items $i] }
 puts $total }
main
