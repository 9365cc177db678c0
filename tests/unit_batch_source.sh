#!/bin/sh
# Writes one source file that compiles several unit test files at once:
#   unit_batch_source.sh OUTPUT FILE...
# Each file's code after its leading includes goes into a namespace named
# after the file, so that the names each file defines for itself (helpers,
# fixtures, constants, in its anonymous namespace or not) neither clash
# with nor silently overload another file's. Line directives keep every
# message, line table and test location pointing at the file itself.
# Macros a file defines are undefined after it. A file whose leading part
# leaves a conditional open, or that includes a header after its code has
# begun, cannot be wrapped so: the script stops, naming it.
set -eu
output=$1
shift
temporary=$output.new
: >"$temporary"
for file in "$@"; do
  stem=$(basename "$file" .cpp)
  awk -v path="$file" -v stem="$stem" '
    function fail(why) {
      printf "%s:%d: %s\n", path, FNR, why > "/dev/stderr"
      failed = 1
      exit 1
    }
    BEGIN { printf "#line 1 \"%s\"\n", path }
    {
      line = $0
      if (!started) {
        text = line
        sub(/^[ \t]+/, "", text)
        if (continued) {
          continued = (line ~ /\\$/)
        } else if (comment) {
          if (text ~ /\*\//) comment = 0
        } else if (text == "" || text ~ /^\/\//) {
        } else if (text ~ /^\/\*/) {
          if (substr(text, 3) !~ /\*\//) comment = 1
        } else if (text ~ /^#/) {
          if (text ~ /^#[ \t]*if/) depth++
          if (text ~ /^#[ \t]*endif/) depth--
          continued = (line ~ /\\$/)
        } else {
          if (depth != 0) fail("the code begins inside a conditional of the leading part")
          started = 1
          printf "namespace kx_unit_%s {\n#line %d \"%s\"\n", stem, FNR, path
        }
      } else if (line ~ /^[ \t]*#[ \t]*include/) {
        fail("an #include after the code has begun")
      }
      if (line ~ /^[ \t]*#[ \t]*define[ \t]+[A-Za-z_]/) {
        name = line
        sub(/^[ \t]*#[ \t]*define[ \t]+/, "", name)
        match(name, /^[A-Za-z_][A-Za-z0-9_]*/)
        macros[substr(name, 1, RLENGTH)] = 1
      }
      print line
    }
    END {
      if (failed) exit 1
      if (!started) fail("no code after the leading part")
      printf "}  // namespace kx_unit_%s\n", stem
      for (name in macros) printf "#undef %s\n", name
    }
  ' "$file" >>"$temporary"
done
mv "$temporary" "$output"
