# Writes tests/scripts/functions_digest.kxs: MD5 against the test suite
# of RFC 1321, SHA-1 against the vectors of FIPS 180-1 (both confirmed by
# Python's hashlib), name-based UUIDs against Python's uuid module.
import hashlib
import uuid

texts = [
    "", "a", "abc", "message digest", "abcdefghijklmnopqrstuvwxyz",
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
    "1234567890" * 8,
    "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
    "x" * 55, "x" * 56, "x" * 63, "x" * 64, "x" * 65, "x" * 119, "x" * 120,
]
rfc1321 = {
    "": "d41d8cd98f00b204e9800998ecf8427e",
    "a": "0cc175b9c0f1b6a831c399e269772661",
    "abc": "900150983cd24fb0d6963f7d28e17f72",
    "message digest": "f96b697d7cb7938d525a2f31aaf161d0",
    "abcdefghijklmnopqrstuvwxyz": "c3fcd3d76192e4007dfb496cca67e13b",
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789": "d174ab98d277d9f5a5611c2c9f419d9f",
    "1234567890" * 8: "57edf4a22be3c955ac49da2e2107b67a",
}
fips = {
    "abc": "a9993e364706816aba3e25717850c26c9cd0d89d",
    "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq": "84983e441c3bd26ebaae4aa1f95129e5e54670f1",
}
for text, digest in rfc1321.items():
    assert hashlib.md5(text.encode()).hexdigest() == digest
for text, digest in fips.items():
    assert hashlib.sha1(text.encode()).hexdigest() == digest


def literal(text):
    if len(text) > 20 and len(set(text)) == 1:
        return f'binaryencode("A{len(text)}", "") & empty'
    return f'"{text}"'


out = """-- md5Digest against RFC 1321, sha1Digest against FIPS 180-1 (and
-- Python's hashlib for the lengths around a block's end), name-based
-- UUIDs against Python's uuid module; the table was written by
-- tests/oracles/functions_digest.py. Digests are shown as hex.

-- case: digests and identifiers
function hex raw
  get binarydecode("H*", raw, digits)
  return digits
end hex

on testDigests""".split("\n")
expect = []
for text in texts:
    shown = text.replace("x", " ") if len(set(text)) == 1 and len(text) > 20 else text
    out.append(f"  put hex(md5digest({literal(shown)})) && hex(sha1digest({literal(shown)}))")
    expect.append(f"{hashlib.md5(shown.encode()).hexdigest()} {hashlib.sha1(shown.encode()).hexdigest()}")
out.append("  put hex(the md5digest of \"abc\") && length(md5digest(1/4)) && (hex(md5digest(1/4)) is hex(md5digest(\"0.25\")))")
out.append("end testDigests")
out += [f"-- expect: {e}" for e in expect]
out.append(f"-- expect: {hashlib.md5(b'abc').hexdigest()} 16 true")
out.append("")
spaces = [
    ("6ba7b810-9dad-11d1-80b4-00c04fd430c8", uuid.NAMESPACE_DNS),
    ("6BA7B811-9DAD-11D1-80B4-00C04FD430C8", uuid.NAMESPACE_URL),
    ("00000000-0000-0000-0000-000000000000", uuid.UUID(int=0)),
]
names = ["abc", "www.example.com", ""]
out.append("on testNameBasedUuids")
expect = []
for text, space in spaces:
    for name in names:
        out.append(f'  put uuid("md5", "{text}", "{name}") && uuid("SHA1", "{text}", "{name}")')
        expect.append(f"{uuid.uuid3(space, name)} {uuid.uuid5(space, name)}")
out.append("end testNameBasedUuids")
out += [f"-- expect: {e}" for e in expect]
out.append("")
print("\n".join(out))
rest = r'''-- Random identifiers: version 4 and the variant, all different.
on testRandomUuids
  put true into shaped
  put empty into seen
  repeat 200 times
    get uuid()
    if length(it) <> 36 or char 15 of it <> "4" or char 20 of it is not among the chars of "89ab" then put false into shaped
    if it is among the lines of seen then put false into shaped
    put it & return after seen
  end repeat
  get uuid("RANDOM")
  put shaped && (char 15 of it) && (the number of lines of seen)
end testRandomUuids
-- expect: true 4 200'''.split("\n")
errors = [
    ("a kind that is none of the three", 'uuid("sha256")', ["785"]),
    ("a random identifier takes no namespace", 'uuid("random", "6ba7b810-9dad-11d1-80b4-00c04fd430c8", "x")', ["784"]),
    ("a namespace one character short", 'uuid("md5", "6ba7b810-9dad-11d1-80b4-00c04fd430c", "x")', ["787"]),
    ("a namespace one character long", 'uuid("md5", "6ba7b810-9dad-11d1-80b4-00c04fd430c8a", "x")', ["787"]),
    ("a namespace with a letter beyond f", 'uuid("sha1", "6ba7b810-9dad-11d1-80b4-00c04fd430g8", "x")', ["787"]),
    ("a namespace with a hyphen out of place", 'uuid("sha1", "6ba7b8109-dad-11d1-80b4-00c04fd430c8", "x")', ["787"]),
]
for title, call, records in errors:
    rest += ["", f"-- case: {title}", "on testError", f"  put {call}", "end testError"]
    rest += [f"-- expect-error: {r}" for r in records]
    rest += ["-- expect-error: 465", "-- expect-error: 241", "-- expect-error: 353"]
rest += """
-- case: uuid with two arguments
on testNeverRuns
  put uuid("md5", "6ba7b810-9dad-11d1-80b4-00c04fd430c8")
end testNeverRuns
-- expect-error: 524
-- expect-error: 173
-- expect-error: 165

-- case: uuid has no "the" form
on testNeverRuns
  put the uuid
end testNeverRuns
-- expect-error: 524
-- expect-error: 110
-- expect-error: 301
-- expect-error: 166
-- expect-error: 165""".split("\n")
print("\n".join(rest))
