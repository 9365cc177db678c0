# Writes tests/scripts/functions_format.kxs: format against the C library's
# snprintf, called through ctypes, for a table of templates and values.
import ctypes

libc = ctypes.CDLL("libc.so.6")
D = ctypes.c_double


def c(fmt, *args):
    buf = ctypes.create_string_buffer(4096)
    libc.snprintf(buf, 4096, fmt.encode(), *args)
    return buf.value.decode("latin-1")


# (template, value text, what C prints for the value the format function
# hands it: integers rounded half away from zero, "h" narrowed to 16 bits)
cases = [
    ("%5.2f|", "3.14159", c("%5.2f|", D(3.14159))),
    ("%-4d|", "7", c("%-4d|", 7)),
    ("%+d", "42", c("%+d", 42)),
    ("% d", "42", c("% d", 42)),
    ("%08.3f", "-3.14159", c("%08.3f", D(-3.14159))),
    ("%#x", "255", c("%#x", 255)),
    ("%#o", "8", c("%#o", 8)),
    ("%x", "255", c("%x", 255)),
    ("%X", "48879", c("%X", 48879)),
    ("%o", "8", c("%o", 8)),
    ("%u", "-1", c("%u", ctypes.c_int(-1))),
    ("%hd", "65535", c("%hd", 65535)),
    ("%hu", "-1", c("%hu", -1)),
    ("%ld", "5", c("%d", 5)),
    ("%i", "3.5", c("%d", 4)),
    ("%d", "-2.5", c("%d", -3)),
    ("%.0f", "2.5", c("%.0f", D(2.5))),
    ("%.0f", "3.5", c("%.0f", D(3.5))),
    ("%.f", "0.5", c("%.f", D(0.5))),
    ("%e", "12345.678", c("%e", D(12345.678))),
    ("%E", "0.000123", c("%E", D(0.000123))),
    ("%g", "0.0001", c("%g", D(0.0001))),
    ("%G", "0.0000000001", c("%G", D(1e-10))),
    ("%10.4g|", "3.14159265", c("%10.4g|", D(3.14159265))),
    ("%-10s|", "abc", c("%-10s|", b"abc")),
    ("%10s|", "abc", c("%10s|", b"abc")),
    ("%.2s", "abcdef", c("%.2s", b"abcdef")),
    ("%05d", "-42", c("%05d", -42)),
    ("%-05d|", "42", c("%-05d|", 42)),
    ("%c", "321", c("%c", 321)),
    ("%3c|", "66", c("%3c|", 66)),
    ("%--5d|", "1", c("%-5d|", 1)),
    ("%d%%", "50", c("%d%%", 50)),
    ("%.10d", "123", c("%.10d", 123)),
    ("%+.3e", "-0.5", c("%+.3e", D(-0.5))),
    ("%#.3g", "1", c("%#.3g", D(1))),
]
star = [
    ("%*d|", "4", "7", c("%*d|", 4, 7)),
    ("%*d|", "-4", "7", c("%*d|", -4, 7)),
    ("%.*f", "2", "3.14159", c("%.*f", 2, D(3.14159))),
    ("%-*.*s|", "6", "2", c("%-*.*s|", 6, 2, b"abcdef")),
]

out = """-- format against the C library's printf (tests/oracles/functions_format.py
-- wrote the table from snprintf), then its escapes, its long conversions
-- and its errors.

-- case: templates and values
on testAgainstPrintf""".split("\n")
for t, v, e in cases:
    out.append(f'  put "[" & format("{t}", "{v}") & "]"')
out.append("end testAgainstPrintf")
for t, v, e in cases:
    out.append(f"-- expect: [{e}]")
out.append("")
out.append("on testStars")
for t, a, b, e in star:
    third = ', "abcdef"' if t.startswith("%-*.*s") else ""
    out.append(f'  put "[" & format("{t}", {a}, {b}{third}) & "]"')
out.append("end testStars")
for t, a, b, e in star:
    out.append(f"-- expect: [{e}]")
print("\n".join(out))
print(r'''
-- Escapes are read at evaluation; a backslash before a double quote keeps
-- the literal open while the parameters are parsed.
on testEscapes
  put format("\x41\101\n") & "|"
  put format("tab\there") && format("q\"q") && format("\\") && format("\'\?")
  put length(format("\q")) && chartonum(format("\q")) && (format("\xgA") is (numtochar(0) & "A"))
  put chartonum(format("\7")) && chartonum(format("\18")) && chartonum(format("\777")) && chartonum(format("\x4142"))
  put format("ends in a backslash" & numtochar(92)) & "|" && length(format("\x")) && length(format(numtochar(92)))
end testEscapes
-- expect: AA
-- expect: |
-- expect: tab	here q"q \ '?
-- expect: 1 0 true
-- expect: 7 16 255 65
-- expect: ends in a backslash| 1 0

-- Widths and precisions of any size print in full; %c of 0 and %s up to
-- a NUL byte append what C prints before the NUL.
on testLongConversions
  put length(format("%5000d", 1)) && length(format("%.3000f", 1)) && length(format("%-70000s|", "x"))
  put length(format("%c", 0)) && format("%s|", "ab" & numtochar(0) & "cd") && format("100%%")
  put format("%s|%s|", "a",) && format("%s", 1/4) && format("") & "|" && format("%d %s", 1, 2, 3)
end testLongConversions
-- expect: 5000 3002 70001
-- expect: 0 ab| 100%
-- expect: a|| 0.25 | 1 2

-- case: a conversion without a value
on testError
  put format("%d and %d", 1)
end testError
-- expect-error: 218
-- expect-error: 465
-- expect-error: 241
-- expect-error: 353

-- case: an integer conversion of a text that is no number
on testError
  put format("%x", "abc")
end testError
-- expect-error: 622
-- expect-error: 218
-- expect-error: 465
-- expect-error: 241
-- expect-error: 353

-- case: a floating conversion of a text that is no number
on testError
  put format("%f", "abc")
end testError
-- expect-error: 218
-- expect-error: 465
-- expect-error: 241
-- expect-error: 353

-- case: a template ending in a single "%"
on testError
  put format("100%")
end testError
-- expect-error: 218
-- expect-error: 465
-- expect-error: 241
-- expect-error: 353

-- case: a letter that is no conversion
on testError
  put format("%n", 1)
end testError
-- expect-error: 218
-- expect-error: 465
-- expect-error: 241
-- expect-error: 353

-- case: a width larger than the C library takes
on testError
  put format("%99999999999d", 1)
end testError
-- expect-error: 218
-- expect-error: 465
-- expect-error: 241
-- expect-error: 353

-- case: a star width that is no number
on testError
  put format("%*d", "wide", 1)
end testError
-- expect-error: 622
-- expect-error: 218
-- expect-error: 465
-- expect-error: 241
-- expect-error: 353

-- case: format needs a template
on testNeverRuns
  put format()
end testNeverRuns
-- expect-error: 140
-- expect-error: 173
-- expect-error: 165

-- case: an unclosed parameter list
on testNeverRuns
  put format("%d", 1
end testNeverRuns
-- expect-error: 125
-- expect-error: 173
-- expect-error: 165''')
