proc main {} { set s "the quick brown fox jumps over the lazy dog\n"
 for {set i 0} {$i < 18} {incr i} { append s $s }
 set n [llength [regexp -all -inline {\S+} $s]]; set m 0
 foreach w [regexp -all -inline {\S+} $s] { incr m }
 puts "[string length $s] $n $m" }
main
