proc main {} { set s "the quick brown fox jumps over the lazy dog\n"
 for {set i 0} {$i < 18} {incr i} { append s $s }
 set s [string map {fox cat} $s]; set s [string map {the a} $s]
 puts "[string length $s] [expr {[string first fox $s] + 1}] [string range $s 0 19]" }
main
