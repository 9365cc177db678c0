proc main {} { set s ""; for {set i 1} {$i <= 1000000} {incr i} { append s "$i\n" }
 set total 0; foreach l [split [string trimright $s "\n"] "\n"] { set total [expr {$total + $l}] }; puts $total }
main
