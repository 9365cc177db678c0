proc main {} { set s ""; for {set i 0} {$i < 1000} {incr i} { set row ""
  for {set j 1} {$j <= 1000} {incr j} { append row "$j," }; append s "$row\n" }
 set rows {}; foreach line [split $s "\n"] { lappend rows [split $line ","] }; set total 0
 for {set i 0} {$i < 1000} {incr i} { set row [lindex $rows $i]
  for {set j 0} {$j < 1000} {incr j} { incr total [lindex $row $j] } }
 puts $total }
main
