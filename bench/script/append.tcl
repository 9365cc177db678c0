proc main {} { set s ""; for {set i 1} {$i <= 4000000} {incr i} { append s x }
 puts [expr {[string match xx* $s] && [string match *xx $s] ? "true" : "false"}] }
main
