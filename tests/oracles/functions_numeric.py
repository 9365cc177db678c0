# Writes tests/scripts/functions_numeric.kxs: the statistics against
# Python's statistics module and the functions of one number against its
# math module, shown with ten decimals.
import math
import statistics


def show(x):
    text = f"{x:.10f}".rstrip("0").rstrip(".")
    return "0" if text in ("-0", "") else text


data = [
    [1, 2, 3, 4],
    [2.5, -1, 7, 3.25, 0],
    [10],
    [4, 1, 3, 2, 8, 8],
    [1000, 0.5, 42],
]


def avgdev(xs):
    m = statistics.fmean(xs)
    return sum(abs(x - m) for x in xs) / len(xs)


functions = [
    ("sum", math.fsum),
    ("average", statistics.fmean),
    ("median", statistics.median),
    ("max", max),
    ("min", min),
    ("avgdev", avgdev),
    ("popvariance", statistics.pvariance),
    ("popstddev", statistics.pstdev),
    ("variance", statistics.variance),
    ("stddev", statistics.stdev),
]
positive = [
    ("geometricmean", statistics.geometric_mean),
    ("harmonicmean", statistics.harmonic_mean),
]

out = """-- The numeric functions against Python: statistics (its statistics
-- module) over lists given as parameters, as one comma-separated text and
-- as one array; functions of one number (its math module); rounding and
-- random whole numbers by their rules. The table was written by
-- tests/oracles/functions_numeric.py.

-- case: values""".split("\n")
out.append("on testStatistics")
out.append('  set the numberformat to "0.##########"')
expect = []
for xs in data:
    args = ", ".join(repr(x) if not float(x).is_integer() or abs(x) >= 1e6 else str(int(x)) for x in xs)
    args = args.replace("1000000.0", "1000000").replace("0.001", "0.001")
    for name, f in functions:
        if name in ("variance", "stddev") and len(xs) < 2:
            continue
        out.append(f"  put {name}({args})")
        expect.append(show(f(xs)))
    if all(x > 0 for x in xs):
        for name, f in positive:
            out.append(f"  put {name}({args})")
            expect.append(show(f(xs)))
out.append("end testStatistics")
out += [f"-- expect: {e}" for e in expect]
out.append("")
out.append("-- One parameter: the items of a text (an empty item counts as 0, blanks")
out.append("-- around items are passed over), or the elements of an array.")
out.append("on testListForms")
out.append('  set the numberformat to "0.##########"')
out.append('  put sum("1,2,,3") && average(" 1 , 2 ,3 ") && max("5") && median("") && sum() && max()')
out.append("  put 4 into a[1]")
out.append("  put 1 into a[2]")
out.append("  put 7 into a[\"x\"]")
out.append("  put sum(a) && median(a) && max(a) && min(a)")
out.append("end testListForms")
out.append(f"-- expect: 6 {show(statistics.fmean([1,2,3]))} 5 0 0 0")
out.append("-- expect: 12 4 7 1")
out.append("")
one = [
    ("sqrt", 2, math.sqrt), ("sin", 1, math.sin), ("cos", 1, math.cos), ("tan", 1, math.tan),
    ("asin", 0.5, math.asin), ("acos", 0.5, math.acos), ("atan", 2, math.atan), ("exp", 1.5, math.exp),
    ("exp1", 0.001, math.expm1), ("exp2", 10, lambda x: 2.0 ** x), ("exp10", 3, lambda x: 10.0 ** x),
    ("ln", 10, math.log), ("ln1", 0.001, math.log1p), ("log2", 1024, math.log2), ("log10", 0.01, math.log10),
    ("abs", -3.5, abs), ("trunc", -2.7, math.trunc), ("trunc", 2.7, math.trunc),
]
out.append("on testOneNumber")
out.append('  set the numberformat to "0.##########"')
for name, x, f in one:
    out.append(f"  put {name}({x}) && the {name} of {x}")
out.append(f"  put atan2(1, -1) && annuity(0.05, 10) && compound(0.05, 10)")
out.append("end testOneNumber")
for name, x, f in one:
    out.append(f"-- expect: {show(f(x))} {show(f(x))}")
annuity = (1 - (1 + 0.05) ** -10) / 0.05
out.append(f"-- expect: {show(math.atan2(1, -1))} {show(annuity)} {show(1.05 ** 10)}")
out += r'''
-- Rounding: halves away from zero, or to the even neighbour; the scale
-- just above 10 lifts 1.005 to 1.01.
on testRounding
  put round(2.5) && round(-2.5) && round(0.49999) && round(1.005, 2) && round(1234.5678, -2) && round(2.345, 2)
  put statround(2.5) && statround(3.5) && statround(-2.5) && statround(-3.5) && statround(0.5) && statround(7)
end testRounding
-- expect: 3 -3 0 1.01 1200 2.35
-- expect: 2 4 -2 -4 0 7

-- random(n) draws whole numbers from 1 to n (n rounded); a thousand draws
-- stay in range and reach both ends.
on testRandom
  put 0 into low
  put 0 into high
  put true into inRange
  repeat 1000 times
    put random(2.5) into r
    if r < 1 or r > 3 or r <> trunc(r) then put false into inRange
    if r = 1 then put low + 1 into low
    if r = 3 then put high + 1 into high
  end repeat
  put inRange && (low > 0) && (high > 0) && random(1) && random("1")
end testRandom
-- expect: true true true 1 1

-- Matrices are arrays keyed "row,column"; a value that is no array
-- transposes to empty.
on testMatrices
  repeat with r = 1 to 2
    repeat with c = 1 to 3
      put r * 10 + c into m[r & "," & c]
    end repeat
  end repeat
  put transpose(m) into t
  put t["3,1"] && t["1,2"] && t["3,2"] && ("3,2" is among the keys of t) & "|" & transpose("plain") & "|"
  put matrixmultiply(m, t) into p
  put p["1,1"] && p["1,2"] && p["2,1"] && p["2,2"] && matrixmultiply(empty, empty) & "|"
end testMatrices
-- expect: MATRIX'''.split("\n")

m = [[r * 10 + c for c in range(1, 4)] for r in range(1, 3)]
product = [[sum(m[i][k] * m[j][k] for k in range(3)) for j in range(2)] for i in range(2)]
out = [line.replace("MATRIX", f"13 21 23 true||\n-- expect: {product[0][0]} {product[0][1]} {product[1][0]} {product[1][1]} |")
       for line in out]
out = "\n".join(out).split("\n")
errors = [
    ("acos outside its domain", "acos(2)", ["7"]),
    ("the square root of a negative number", "sqrt(-1)", ["555"]),
    ("asin of a text that is no number", 'asin("abc")', ["26"]),
    ("ln of 0 is no finite number", "ln(0)", ["287"]),
    ("exp overflows", "exp(1000)", ["196"]),
    ("atan2 of a second argument that is no number", 'atan2(1, "x")', ["32"]),
    ("random of a number that rounds to 0", "random(0.4)", ["469"]),
    ("random beyond 32 bits", "random(4294967296)", ["469"]),
    ("round of a text that is no number", 'round("x")', ["516"]),
    ("round with places that are no number", 'round(1, "x")', ["516"]),
    ("an item that is no number", 'sum("1,x")', ["222,LINE,3,x", "584"]),
    ("a parameter that is no number", 'average(1, "two")', ["220,LINE,3,two", "36"]),
    ("the sample variance of one value", "variance(5)", ["795"]),
    ("a matrix product of an array and text", 'matrixmultiply(empty, "x")', ["304"]),
    ("a harmonic mean that divides by 0", "harmonicmean(1, -1)", ["792"]),
]
lines = []
for title, call, records in errors:
    lines += ["", f"-- case: {title}", "on testError", f"  put {call}", "end testError"]
    lines += [f"-- expect-error: {r}" for r in records]
    lines += ["-- expect-error: 465", "-- expect-error: 241", "-- expect-error: 353"]
lines += """
-- case: a function of two arguments given one
on testNeverRuns
  put atan2(1)
end testNeverRuns
-- expect-error: 22
-- expect-error: 173
-- expect-error: 165""".split("\n")
# Records name the line of the statement before them; the text printed so
# far decides the numbers.
lines = out + lines
statement = 0
for i, text in enumerate(lines):
    if text.startswith("  put "):
        statement = i + 1
    lines[i] = text.replace("LINE", str(statement))
print("\n".join(lines))
