proc main {} { for {set i 1} {$i <= 1000000} {incr i} { set a($i) [expr {$i * 2}] }
 set total 0; for {set i 1} {$i <= 1000000} {incr i} { set total [expr {$total + $a($i)}] }; puts $total }
main
