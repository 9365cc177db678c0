# Writes tests/scripts/functions_binary.kxs: binaryEncode and binaryDecode
# against Python's struct. Encoded bytes are compared as base64 (itself
# checked against RFC 4648 by functions_conversion.kxs); the integers given
# to struct are the values rounded as the format letters round them.
import base64
import struct


def b64(b):
    return base64.b64encode(b).decode()


# (format, script values, expected bytes)
encode = [
    ("a5", ['"ab"'], b"ab\0\0\0"),
    ("A5", ['"ab"'], b"ab   "),
    ("a*", ['"hello"'], b"hello"),
    ("a1", ['"ab"'], b"a"),
    ("B8", ['"10000001"'], bytes([0x81])),
    ("b8", ['"10000001"'], bytes([0x81])),
    ("B3", ['"101"'], bytes([0xA0])),
    ("b3", ['"101"'], bytes([0x05])),
    ("B*", ['"1111000011"'], bytes([0xF0, 0xC0])),
    ("H4", ['"1f"'], bytes([0x1F, 0x00])),
    ("h2", ['"1f"'], bytes([0xF1])),
    ("H*", ['"DEADbeef7"'], bytes([0xDE, 0xAD, 0xBE, 0xEF, 0x70])),
    ("h*", ['"abc"'], bytes([0xBA, 0x0C])),
    ("n", ["-2"], struct.pack(">h", -2)),
    ("m", ["65535.6"], struct.pack(">H", 65536 % 65536)),
    ("C", ["-5"], struct.pack("<B", 0)),
    ("c", ["-5"], struct.pack("<b", -5)),
    ("c", ["-2.5"], struct.pack("<b", -3)),
    ("C", ["2.5"], struct.pack("<B", 3)),
    ("s", ["-300"], struct.pack("<h", -300)),
    ("S", ["40000"], struct.pack("<H", 40000)),
    ("i", ["-123456"], struct.pack("<i", -123456)),
    ("I", ["3000000000"], struct.pack("<I", 3000000000)),
    ("N", ["-2"], struct.pack(">i", -2)),
    ("M", ["4000000000"], struct.pack(">I", 4000000000)),
    ("f", ["1.5"], struct.pack("<f", 1.5)),
    ("f", ["0.1"], struct.pack("<f", 0.1)),
    ("d", ["-0.1"], struct.pack("<d", -0.1)),
    ("i2", ["1", "2"], struct.pack("<2i", 1, 2)),
    ("n2M", ["1", "-1", "3"], struct.pack(">hhI", 1, -1, 3)),
    ("x3", ['"ignored"'], b"\0\0\0"),
    ("x*", ['"abcd"'], b"\0\0\0\0"),
    ("C0a2", ["999", '"xy"'], b"xy"),
    ("Cs*", ["1", "2", "3"], struct.pack("<Bh", 1, 2)),
    ("a2Sa", ['"hi"', "513", '"z"'], b"hi" + struct.pack("<H", 513) + b"z"),
]

# (format, data bytes, number of variables, preset of the variables,
#  expected count, expected variable values)
def unpack(fmt, data):
    return [str(v) for v in struct.unpack(fmt, data)]


packed = struct.pack("<hHhHiIbB", -2, 65535, 300, 2, -70000, 4000000000, -1, 255)
big = struct.pack(">hHiI", -2, 65535, -70000, 4000000000)
floats = struct.pack("<fd", 1.5, -0.25)
decode = [
    ("a3x2a1", b"abcdef", 3, "keep", "2", ["abc", "keep", "f"]),
    ("n2", b"\x00\x05\x07", 2, "keep", "1", ["5", ""]),
    ("A*", b"ab  \x00", 1, "keep", "1", ["ab"]),
    ("a*", b"ab c", 1, "keep", "1", ["ab c"]),
    ("h*", bytes([0xF1]), 1, "", "1", ["1f"]),
    ("H*", bytes([0xF1]), 1, "", "1", ["f1"]),
    ("b*", bytes([0x81, 0x02]), 1, "", "1", ["1000000101000000"]),
    ("B12", bytes([0x81, 0x02]), 1, "", "1", ["100000010000"]),
    ("N", b"\x01\x02", 2, "keep", "0", ["", ""]),
    ("a5", b"\x01\x02", 2, "keep", "0", ["keep", ""]),
    ("a", b"", 2, "keep", "0", ["", ""]),
    ("sSsSiIcC", packed, 8, "", "8", unpack("<hHhHiIbB", packed)),
    ("nmNM", big, 4, "", "4", unpack(">hHiI", big)),
    ("fd", floats, 2, "", "2", ["1.5", "-0.25"]),
    ("s*", packed, 1, "", "1", ["-2"]),
    ("x2S", packed, 2, "keep", "1", ["keep", "65535"]),
    ("C0a1", b"z", 1, "keep", "1", ["z"]),
    ("x*a", b"abc", 2, "keep", "0", ["keep", ""]),
]

out = """-- binaryEncode and binaryDecode against Python's struct (the table was
-- written by tests/oracles/functions_binary.py).

-- case: packing and unpacking
on testEncode""".split("\n")
for fmt, values, expected in encode:
    args = ", ".join(values)
    out.append(f'  put base64encode(binaryencode("{fmt}", {args}))')
out.append("end testEncode")
for fmt, values, expected in encode:
    out.append(f"-- expect: {b64(expected)}")
out.append("")
out.append("on testDecode")
for fmt, data, n, preset, count, values in decode:
    names = [f"v{i + 1}" for i in range(n)]
    for name in names:
        out.append(f'  put "{preset}" into {name}')
    args = ", ".join(names)
    out.append(f'  put binarydecode("{fmt}", base64decode("{b64(data)}"), {args}) & ":" & ' +
               ' & "|" & '.join(f'{name}' for name in names))
out.append("end testDecode")
for fmt, data, n, preset, count, values in decode:
    shown = "|".join(values)
    out.append(f"-- expect: {count}:{shown}")
out.append("")
out.append("""-- A count of 0 passes over one value without evaluating it; values left
-- over are never evaluated.
function counted
  global gCounted
  put gCounted + 1 into gCounted
  return 1
end counted

on testValuesNotEvaluated
  global gCounted
  put 0 into gCounted
  get binaryencode("a0C", counted(), 7, counted())
  put gCounted && base64encode(it)
end testValuesNotEvaluated
-- expect: 0 Bw==""")

errors = [
    ("a value missing for a repeated number letter", 'binaryencode("i2", 1)', ["50"]),
    ("a letter not in the table, with a value", 'binaryencode("q", 1)', ["49"]),
    ("a letter not in the table, without a value", 'binaryencode("q")', ["50"]),
    ("the at sign is no letter, even with a count of 0", 'binaryencode("@0", 1)', ["49"]),
    ("a bit that is not one", 'binaryencode("B8", "102")', ["49,LINE,3,102"]),
    ("a hex digit that is not one", 'binaryencode("H2", "fg")', ["49,LINE,3,fg"]),
    ("a number letter given text", 'binaryencode("n", "abc")', ["49,LINE,3,abc"]),
    ("decoding with no data", 'binarydecode("a")', ["47"]),
    ("decoding a letter with no variable left", 'binarydecode("a", "xyz")', ["45"]),
    ("decoding into a value that is no variable", 'binarydecode("a", "xyz", "literal")', ["45"]),
    ("decoding a letter not in the table", 'binarydecode("q", "xyz", v)', ["46"]),
    ("a further value of a number letter with no variable", 'binarydecode("C2", "xyz", v)', ["47"]),
]
tail = []
for title, call, records in errors:
    tail.append("")
    tail.append(f"-- case: {title}")
    tail.append("on testError")
    tail.append(f"  put {call} into v")
    tail.append("end testError")
    for r in records:
        tail.append(f"-- expect-error: {r}")
    tail += ["-- expect-error: 465", "-- expect-error: 241", "-- expect-error: 353"]
tail += """
-- case: binaryencode needs a format
on testNeverRuns
  put binaryencode()
end testNeverRuns
-- expect-error: 29
-- expect-error: 173
-- expect-error: 165

-- case: binarydecode needs a format
on testNeverRuns
  put binarydecode()
end testNeverRuns
-- expect-error: 28
-- expect-error: 173
-- expect-error: 165""".split("\n")

# The error records name the line of the statement that failed before them.
lines = "\n".join(out + tail).split("\n")
statement = 0
for i, text in enumerate(lines):
    if text.startswith("  put "):
        statement = i + 1
    lines[i] = text.replace("LINE", str(statement))
print("\n".join(lines))
