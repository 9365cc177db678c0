proc main {} { set s "the quick brown fox jumps over the lazy dog\n"
 for {set i 0} {$i < 17} {incr i} { append s $s }
 set words [regexp -all -inline {\S+} $s]; set total 0
 for {set i 0} {$i < 1179648} {incr i} { incr total [string length [lindex $words $i]] }
 puts $total }
main
