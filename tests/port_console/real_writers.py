#!/usr/bin/python3
"""Nozzle-check bitmaps written by real tools (ImageMagick, Pillow) from a fixed
image, loaded by port_console (beside the recording library, which keeps the
first page it is given) and compared pixel for pixel with Pillow's decoding;
damaged copies (bytes flipped, pixel rows cut) must be refused ("load
result0") or read as Pillow reads them, never read wrong.

    real_writers.py PORT_CONSOLE RECORDING_LIBRARY
"""
import os
import shutil
import subprocess
import sys
import tempfile

from PIL import Image

PORT_CONSOLE, LIBRARY = sys.argv[1], sys.argv[2]
_work = tempfile.TemporaryDirectory(prefix="console_real_writers_")
WORK = _work.name
CONSOLE = os.path.join(WORK, os.path.basename(PORT_CONSOLE))
shutil.copy(PORT_CONSOLE, CONSOLE)
shutil.copy(LIBRARY, os.path.join(WORK, os.path.basename(LIBRARY)))
BITMAP = os.path.join(WORK, "CheckNozzle_G4_384_8H.bmp")
LOG = os.path.join(WORK, "calls.log")
failures = []
checked = 0
loaded_damaged = 0


def path(name):
    return os.path.join(WORK, name)


def nozzles(width, height):
    im = Image.new("1", (width, height), 1)
    px = im.load()
    for y in range(height):
        for x in range(width):
            if (x * 3 + y * 5) % 7 < 3 or x == y or (x // 11 + y // 3) % 5 == 0:
                px[x, y] = 0
    return im


def pillow_drops(name):
    """Pillow's reading: the dark pixels, top row first; None when it refuses the file."""
    try:
        im = Image.open(name)
        im.load()
        grey = im.convert("L")
    except Exception:
        return None
    width, height = grey.size
    data = grey.tobytes()
    return width, height, [[data[y * width + x] < 128 for x in range(width)] for y in range(height)]


def console_drops(name):
    """The console's reading: None when it refuses the file, else the page it hands the library."""
    shutil.copy(name, BITMAP)
    for stale in (LOG, LOG + ".page"):
        if os.path.exists(stale):
            os.remove(stale)
    result = subprocess.run([CONSOLE], input=b"init\nload\nprint\n", capture_output=True, cwd=WORK, timeout=60,
                            env=dict(os.environ, RECORDING_LOG=LOG))
    out = result.stdout.decode("latin-1")
    if result.returncode != 0 or ("load result1" in out) == ("load result0" in out):
        failures.append("%s: console ended with %d: %r" % (os.path.basename(name), result.returncode, out))
        return "failed"
    if "load result0" in out:
        return None
    header = dict(line.split(" = ") for line in out.splitlines() if " = " in line)
    width, height = int(header["m_bmpWidth_PixleNum"]), int(header["m_bmpHeight_PixelNum"])
    page = open(LOG + ".page", "rb").read() if os.path.exists(LOG + ".page") else b""
    stride = (width + 31) // 32 * 4
    if len(page) != stride * height:
        failures.append("%s: a page of %d bytes for %dx%d" % (os.path.basename(name), len(page), width, height))
        return "failed"
    return width, height, [[bool(page[y * stride + x // 8] >> (7 - x % 8) & 1) for x in range(width)]
                           for y in range(height)]


def compare(label, got, want):
    if got[:2] != want[:2]:
        failures.append("%s: %dx%d read, Pillow reads %dx%d" % (label, got[0], got[1], want[0], want[1]))
        return False
    wrong = sum(a != b for row_got, row_want in zip(got[2], want[2]) for a, b in zip(row_got, row_want))
    if wrong:
        failures.append("%s: %d pixels differ from Pillow's" % (label, wrong))
        return False
    return True


def check_intact(name, refused=False):
    """Read as Pillow reads it; or, for a kind the loader does not take, refused."""
    global checked
    checked += 1
    want, got = pillow_drops(name), console_drops(name)
    if got == "failed":
        return False
    if refused:
        if got is not None:
            failures.append("%s: loaded, though its kind is refused" % os.path.basename(name))
        return False
    if want is None or got is None:
        failures.append("%s: refused (console %s, Pillow %s)" % (os.path.basename(name), got is not None,
                                                                 want is not None))
        return False
    return compare(os.path.basename(name), got, want)


def check_damaged(name, how, damaged):
    """Refused, or read as Pillow reads the same bytes."""
    global checked, loaded_damaged
    checked += 1
    copy = "%s.%s.bmp" % (name, how)
    open(copy, "wb").write(damaged)
    got = console_drops(copy)
    if got is None or got == "failed":
        return
    loaded_damaged += 1
    want = pillow_drops(copy)
    label = "%s %s" % (os.path.basename(name), how)
    if want is None:
        failures.append("%s: loaded, but Pillow refuses it" % label)
    else:
        compare(label, got, want)


def damage(name):
    data = open(name, "rb").read()
    offset = int.from_bytes(data[10:14], "little")
    check_damaged(name, "cut", data[:offset + (len(data) - offset) // 2])
    check_damaged(name, "one-byte-short", data[:-1])
    check_damaged(name, "no-pixels", data[:offset])
    # Each header field flipped in turn: signature, data offset, header size,
    # width, height, planes, bit depth, compression, palette count, palette.
    for at in (0, 10, 14, 18, 22, 26, 28, 30, 46, offset - 8, offset - 4):
        flipped = bytearray(data)
        flipped[at] ^= 0xFF
        check_damaged(name, "flipped%d" % at, bytes(flipped))


# --- the image and its writers ---
base = path("nozzles.png")
nozzles(390, 23).save(base)
files = []  # (file, refused by the loader's rules)
# BMP2 is the 12-byte OS/2 header, which the loader does not take.
for label, options in [("magick", ["-monochrome"]), ("magick_bmp3", ["-monochrome", "BMP3:"]),
                       ("magick_bmp2", ["-monochrome", "BMP2:"]),
                       ("magick_bilevel", ["-colorspace", "gray", "-type", "bilevel"])]:
    name = path(label + ".bmp")
    target = options[-1] + name if options[-1].endswith(":") else name
    command = ["/usr/bin/convert", base] + [o for o in options if not o.endswith(":")] + [target]
    result = subprocess.run(command, capture_output=True, text=True)
    if result.returncode != 0:
        failures.append("%s failed: %s" % (" ".join(command), result.stderr.strip()))
    else:
        files.append((name, label == "magick_bmp2"))
name = path("pillow.bmp")
Image.open(base).save(name)
files.append((name, False))
name = path("pillow_odd_width.bmp")
nozzles(33, 5).save(name)
files.append((name, False))

for name, refused in files:
    if check_intact(name, refused):
        damage(name)

for line in failures:
    print("FAILED", line)
print("%d bitmaps and damaged copies checked, %d damaged copies loaded" % (checked, loaded_damaged))
print("%d passed, %d failed" % (checked - len(failures), len(failures)))
sys.exit(1 if failures else 0)
