proc main {} { puts 1 }
main
