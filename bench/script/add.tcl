proc main {} { set total 0; for {set i 1} {$i <= 20000000} {incr i} { incr total $i }; puts $total }
main
