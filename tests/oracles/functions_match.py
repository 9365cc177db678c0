# Writes tests/scripts/functions_match.kxs: replaceText and matchText
# against Python's re (patterns that PCRE reads alike, no empty matches),
# then the offset functions, merge and value by their rules.
import re

replace = [
    ("aaa", "a", "b"),
    ("aaa", "^a", "b"),
    ("bbb", "(?<=b)b", "X"),
    ("aaa", "(?<!a)a", "b"),
    ("one two  three", "[ ]+", "_"),
    ("a1b22c333", "[0-9]+", "#"),
    ("Hello hello", "(?i)hello", "bye"),
    ("ab\nab", "(?m)^a", "X"),
    ("ab\nab", "b$", "X"),
    ("x.y.z", "\\.", "$1"),
    ("no match here", "q+", "Z"),
]
match = [
    ("abc", "(b)(x)?", 2),
    ("2026-12-14", "([0-9]+)-([0-9]+)-([0-9]+)", 3),
    ("hello world", "(o)(?: )(w)", 2),
    ("xyz", "(a)", 1),
]


def script_literal(text):
    parts = text.split("\n")
    return " & return & ".join(f'"{p}"' for p in parts)


out = """-- replaceText and matchText against Python's re, the offset functions,
-- merge and value; the re tables were written by
-- tests/oracles/functions_match.py.

-- case: matching and evaluation
on testReplaceText""".split("\n")
expect = []
for text, pattern, replacement in replace:
    out.append(f'  put replacetext({script_literal(text)}, "{pattern}", "{replacement}") & "|"')
    expect += re.sub(pattern, lambda m: replacement, text).split("\n")
    expect[-1] += "|"
out.append('  put replacetext("abc", "x*", "-") && replacetext("abc", "", "x") & "|" && replacetext("", "a", "b") & "|"')
out.append("end testReplaceText")
expect.append("abc | |")
out += [f"-- expect: {e}" for e in expect]
out.append("")
out.append("on testMatchText")
expect = []
for text, pattern, groups in match:
    names = [f"v{i}" for i in range(1, groups + 2)]
    out.append("  put matchtext(" + ", ".join([f'"{text}"', f'"{pattern}"'] + names) + ") & \":\" & " +
               ' & "|" & '.join(names))
    m = re.search(pattern, text)
    values = [(m.group(i) or "") if m and i <= groups else "" for i in range(1, groups + 2)]
    expect.append(("true" if m else "false") + ":" + "|".join(values))
out.append('  put matchchunk("hello", "l+(o)", a, b, c, d) && a && b && c & "|" & d & "|"')
out.append('  put "keep" into e')
out.append('  put matchchunk("say " & quote & "hi" & quote, "\\"(h)(i)\\"", a, b, c, d, e) && a && b && c && d & "|" & e')
out.append('  put matchtext(1/4, "^0\\.(2)") && matchtext("ABC", "b") && matchtext("ABC", "(?i)b")')
out.append("end testMatchText")
expect.append("true 5 5 ||")
expect.append("true 6 6 7 7|keep")
expect.append("true false true")
out += [f"-- expect: {e}" for e in expect]
out += r'''
-- Offsets count from the end of the skipped part.
on testOffsets
  put offset("c", "abc", 1) && offset("c", "abc", 3) && offset("c", "abc", 4) && offset("B", "abc") && offset("", "abc") && offset("a", "")
  set the casesensitive to true
  put offset("B", "abc") && offset("b", "abc", -5)
  set the casesensitive to false
  put itemoffset("b", "a,b,c") && itemoffset("b", "a,b,c", 1) && itemoffset("b", "a,bb,c") && itemoffset("x", "a,b,c")
  put wordoffset("two words", "one " & quote & "two words" & quote & " three") && wordoffset("three", "one two three", 1)
  set the wholematches to true
  put itemoffset("b", "a,bb,c") && itemoffset("bb", "a,bb,c") && wordoffset("two words", "one " & quote & "two words" & quote & " three")
  put lineoffset("ab", "xab" & return & "ab") && wordoffset("TWO", "one two three")
  set the wholematches to false
  set the linedelimiter to ";"
  put lineoffset("c", "a;b" & return & "x;c", 1)
  set the itemdelimiter to "/"
  put itemoffset("c", "a/b/c") && itemoffset("c", "a,b,c")
end testOffsets
-- expect: 2 0 0 2 0 0
-- expect: 0 2
-- expect: 2 1 2 0
-- expect: 2 2
-- expect: 0 2 0
-- expect: 2 2
-- expect: 2
-- expect: 3 1

-- merge replaces blocks that run and leaves the others, adding no error.
on testMerge
  put merge("1+1=[[1+1]]") && merge("[[1+]]") && merge("[[ [1,2] ]]x") & "|" && merge("open [[ 1")
  put merge("x<?put 5 into y; return y?>z") && merge("<?nonsense here?>") && merge("a <? b")
  put merge("[[" & quote & "[[2]]" & quote & "]]") && merge("") & "|" && merge("[[item 2 of " & quote & "a,[b],c" & quote & "]]")
end testMerge
-- expect: 1+1=2 [[1+]] [[ [1,2] ]]x| open [[ 1
-- expect: x5z <?nonsense here?> a <? b
-- expect: [[2]] | [b]

on testValue
  put value("3*4") && value("") & "|" && the value of "2+2" && value(1/4) && value("length(" & quote & "abc" & quote & ")")
end testValue
-- expect: 12 | 4 0.25 3'''.split("\n")
errors = [
    ("a pattern that does not compile", 'matchtext("abc", "(b", v)', ["301"]),
    ("a parameter that names no variable", 'matchtext("abc", "(b)", "literal")', ["299"]),
    ("a replacement pattern that does not compile", 'replacetext("abc", "[b", "x")', ["501"]),
    ("an offset skip that is no number", 'offset("a", "abc", "x")', ["364"]),
    ("a value that does not evaluate", 'value("1+")', ["618,LINE,3,1+"]),
]
lines = []
for title, call, records in errors:
    lines += ["", f"-- case: {title}", "on testError", f"  put {call}", "end testError"]
    lines += [f"-- expect-error: {r}" for r in records]
    lines += ["-- expect-error: 465", "-- expect-error: 241", "-- expect-error: 353"]
lines += """
-- case: matchtext needs a text and a pattern
on testNeverRuns
  put matchtext("abc")
end testNeverRuns
-- expect-error: 237
-- expect-error: 173
-- expect-error: 165

-- case: replacetext needs three arguments
on testNeverRuns
  put replacetext("abc", "b")
end testNeverRuns
-- expect-error: 342
-- expect-error: 173
-- expect-error: 165""".split("\n")
lines = out + lines
statement = 0
for i, text in enumerate(lines):
    if text.startswith("  put "):
        statement = i + 1
    lines[i] = text.replace("LINE", str(statement))
print("\n".join(lines))
