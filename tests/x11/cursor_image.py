# Prints the pointer's cursor on the X display as the server shows it:
# its width, height and first pixel (ARGB, hexadecimal); with the argument
# "all", a checksum of all its pixels after them, which tells apart cursors
# of one size whose first pixels are alike; with "hot", its hot spot only.
import ctypes
import sys
import zlib

x11 = ctypes.CDLL("libX11.so.6")
fixes = ctypes.CDLL("libXfixes.so.3")


class CursorImage(ctypes.Structure):
    _fields_ = [("x", ctypes.c_short), ("y", ctypes.c_short), ("width", ctypes.c_ushort),
                ("height", ctypes.c_ushort), ("xhot", ctypes.c_ushort), ("yhot", ctypes.c_ushort),
                ("serial", ctypes.c_ulong), ("pixels", ctypes.POINTER(ctypes.c_ulong)),
                ("atom", ctypes.c_ulong), ("name", ctypes.c_char_p)]


x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
fixes.XFixesGetCursorImage.restype = ctypes.POINTER(CursorImage)
fixes.XFixesGetCursorImage.argtypes = [ctypes.c_void_p]
display = x11.XOpenDisplay(None)
image = fixes.XFixesGetCursorImage(display).contents
line = "%d %d %08x" % (image.width, image.height, image.pixels[0] & 0xFFFFFFFF)
if sys.argv[1:] == ["hot"]:
    line = "%d %d" % (image.xhot, image.yhot)
if sys.argv[1:] == ["all"]:
    pixels = [image.pixels[i] & 0xFFFFFFFF for i in range(image.width * image.height)]
    line += " %08x" % zlib.crc32(b"".join(p.to_bytes(4, "little") for p in pixels))
print(line)
