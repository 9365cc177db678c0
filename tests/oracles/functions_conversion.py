# Writes tests/scripts/functions_conversion.kxs: expected values from
# Python's base64, urllib and int, and gzip fixtures made by the gzip
# program (base64 of its output) or by zlib's raw deflate.
import base64, urllib.parse
out=[]
out += """-- The conversion functions against independent oracles: base64 against
-- the vectors of RFC 4648, URL encoding against Python's quote_plus (with
-- "*" kept, as this encoding keeps it), number bases against Python's int,
-- and the rules of character codes, case and the number test.

-- case: encodings and conversions that succeed""".split("\n")
vec=["","f","fo","foo","foob","fooba","foobar"]
out.append("on testBase64Vectors")
for v in vec:
    out.append(f'  put "[" & base64encode("{v}") & "]" && "[" & base64decode(base64encode("{v}")) & "]"')
out.append("end testBase64Vectors")
for v in vec:
    e=base64.b64encode(v.encode()).decode()
    out.append(f"-- expect: [{e}] [{v}]")
out.append("")
s54="a"*54; s55="b"*55
out.append("-- A line feed after every 72 characters, also after a last full line;")
out.append("-- decoding passes over bytes outside the alphabet and ends at \"=\".")
out.append("on testBase64Lines")
out.append(f'  put base64encode("{s54}") & "|"')
out.append(f'  put base64encode("{s55}") & "|"')
out.append('  put base64decode("Zm9v" & return & "Y!m*E=ignored") && base64decode("Zm9vYg=Zm9v")')
out.append("end testBase64Lines")
e=base64.b64encode(s54.encode()).decode(); out.append(f"-- expect: {e}"); out.append("-- expect: |")
e=base64.b64encode(s55.encode()).decode(); out.append(f"-- expect: {e[:72]}"); out.append(f"-- expect: {e[72:]}|")
out.append("-- expect: fooba foob")
out.append("")
texts=[("a b","\"a b\""),("a/b?c=d&e","\"a/b?c=d&e\""),("50% off!","\"50% off!\""),("under_score.dash-star*","\"under_score.dash-star*\""),
       ("Gr\xfc\xdfe", "\"Gr\" & numtochar(252) & numtochar(223) & \"e\"")]
out.append("on testUrlEncoding")
for t,lit in texts:
    out.append(f'  put urlencode({lit}) && (urldecode(urlencode({lit})) is {lit})')
out.append('  put urlencode("a" & return & "b") && (urldecode("%0d%0a") is return) && urldecode("%4")')
out.append('  put urldecode("a" & numtochar(13) & numtochar(10) & "b" & numtochar(13)) is ("a" & return & "b" & return)')
out.append('  put length(urldecode("%zz%")) && chartonum(urldecode("%z1")) && urldecode("a+%41%2b")')
out.append("end testUrlEncoding")
for t,lit in texts:
    e=urllib.parse.quote_plus(t.encode('cp1252'), safe='*')
    out.append(f"-- expect: {e} true")
out.append("-- expect: a%0D%0Ab true @")
out.append("-- expect: true")
out.append("-- expect: 2 1 a A+")
out.append("")
cases=[("ff",16,10),("-ff",16,10),("+777",8,2),("zz",36,10),("255",10,16),("11111111111111111111111111111111",2,10),
       ("100000000",16,10),("18446744073709551615",10,16),("-0",10,10),("1z",36,2)]
def conv(s,a,b):
    n=int(s,a)
    neg = s.startswith('-')
    n=abs(n)
    digs="0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"
    r=""
    while True:
        r=digs[n%b]+r; n//=b
        if n==0: break
    return ("-" if neg else "")+r
out.append("-- Numbers read into 64 bits: 2^32 and 2^64 - 1 convert, with no wrap.")
out.append("on testBaseConvert")
for s,a,b in cases:
    out.append(f'  put baseconvert("{s}", {a}, {b})')
out.append('  put baseconvert("-", 10, 2) && baseconvert("fF", 16.4, 35.6)')
out.append("end testBaseConvert")
for s,a,b in cases:
    out.append(f"-- expect: {conv(s,a,b)}")
out.append(f"-- expect: -0 {conv('ff',16,36)}")
out.append("")
out += """-- Character codes: bytes, and UTF-16 units with useUnicode.
on testCharacterCodes
  put chartonum("A") && chartonum("") & "|" && bytetonum("a") && chartonum(numtochar(-1))
  put chartonum(numtochar(65.4)) && chartonum(numtochar(65.5)) && chartonum(numtobyte(65.5)) && chartonum(numtobyte(-1))
  put chartonum(numtochar(256 + 66)) && chartonum(numtobyte(1e10 + 3))
  set the useunicode to true
  put chartonum(numtochar(8364)) && length(numtochar(8364)) && chartonum("a") & "|" && chartonum(numtochar(-2))
  put bytetonum(numtobyte(200)) && length(uniencode("abc")) && length(uniencode("abc", "utf"))
end testCharacterCodes
-- expect: 65 | 97 255
-- expect: 65 66 66 0
-- expect: 66 3
-- expect: 8364 2 | 65534
-- expect: 200 6 6

-- Round trips through UTF-16: the language name is a prefix ("utf"
-- selects UTF8, an unknown name the system code page).
on testUnicode
  put unidecode(uniencode("abc")) && unidecode(uniencode("abc", "English"), "Eng")
  put unidecode(uniencode("Gr" & numtochar(252) & "n", "zz"), "ANSI") is ("Gr" & numtochar(252) & "n")
  put unidecode(uniencode("caf" & numtochar(195) & numtochar(169), "utf"), "utf8") is ("caf" & numtochar(195) & numtochar(169))
  put length(uniencode("caf" & numtochar(195) & numtochar(169), "utf")) && length(unidecode("a" & numtochar(0) & "b"))
end testUnicode
-- expect: abc abc
-- expect: true
-- expect: true
-- expect: 8 1

on testCaseLengthAndNumbers
  put toupper("abc Def") && tolower("ABC dEF") && upper("x") && lower("Y")
  put length("") && len("abc") && the length of "abc" & "d" && length(1/4)
  put isnumber("12") && isnumber("12 ") && isnumber("0x1F") && isnumber("-1.5") && isnumber("12a") && isnumber("")
  put mactoiso(isotomac("plain text")) && chartonum(isotomac(numtochar(233))) && chartonum(mactoiso(numtochar(142)))
end testCaseLengthAndNumbers
-- expect: ABC DEF abc def X y
-- expect: 0 3 3d 4
-- expect: true true true true false false
-- expect: plain text 142 233

-- compress writes a fixed header; decompress reads it back, also a
-- member made by gzip (with a stored name), written here as base64.
on testGzip
  put length(compress(empty)) && length(decompress(compress(empty))) & "|"
  put decompress(compress("hello hello hello")) && base64encode(compress("x"))
  put decompress(base64decode("H4sICEtBIGsAA2d6LnR4dABLr8osUMhNzU1KLVIoSa0oAQBhAxgeEAAAAA=="))
end testGzip
-- expect: 20 0|
-- expect: hello hello hello H4sIAAAAAAAAA6sAAIMW3IwBAAAA
-- expect: gzip member text

on testArrays
  put extents("abc") & "|" && arraydecode(arrayencode("plain")) & "|"
end testArrays
-- expect: | |
""".split("\n")
errs=[('baseconvert("18446744073709551616", 10, 16)', "40", "18446744073709551616"),
      ('baseconvert("FF", 15, 10)', "42", "FF"),
      ('baseconvert("", 10, 10)', "42", None),
      ('baseconvert("1.5", 10, 10)', "42", "1.5"),
      ('baseconvert("x", "y", 37)', "39", None),
      ('baseconvert("1", 1.4, 10)', "41", None),
      ('baseconvert("1", 10, "ten")', "39", None),
      ('decompress("not a gzip member at all")', "141", None),
      ('decompress(base64decode("H4sICEtBIGsAA2d6LnR4dABLr8osUMhNzU1KLVIoSa0oAQBhAxgeEAAA"))', "142", None),
      ('decompress(base64decode("H4sICEtBIGsAA2d6LnR4dABLr8o="))', "142", None),
      ('bytetonum("ab")', "667", None),
      ('numtochar("x")', "341", None),
      ('arraydecode("junk")', "672", None),
]
for i,(call,code,text) in enumerate(errs):
    out.append(f"-- case: {call}")
    line=len(out)+2
    out.append(f"on testError")
    out.append(f"  put {call}")
    out.append("end testError")
    rec=f"{code},{line},3" + (f",{text}" if text else "")
    out.append(f"-- expect-error: {rec}")
    out.append(f"-- expect-error: 465,{line},1")
    out.append(f"-- expect-error: 241,{line},1,testError")
    out.append('-- expect-error: 353,0,0')
    out.append("")
out += '''-- case: a function of one argument given none
on testNeverRuns
  put chartonum()
end testNeverRuns
-- expect-error: 31,LINE,17
-- expect-error: 173,LINE,16
-- expect-error: 165,LINE,16

-- case: the "the" form needs "of"
on testNeverRuns
  put the length
end testNeverRuns
-- expect-error: 123
-- expect-error: 213
-- expect-error: 110
-- expect-error: 301
-- expect-error: 166
-- expect-error: 165'''.replace("LINE", str(len(out)+3)).split("\n")
print("\n".join(out).rstrip("\n"))
