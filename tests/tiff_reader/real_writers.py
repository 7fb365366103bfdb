#!/usr/bin/python3
"""TIFF files and bitmaps written by real tools (libtiff's tiffcp and tiffcrop,
ImageMagick, Pillow) from fixed images, read by the project's readers and
compared pixel for pixel with Pillow's decoding; damaged copies (bytes flipped,
strips cut) must be refused or cut short at the damaged band, never handed
out as a whole page.

    real_writers.py TIFF_DUMP [WORK_FOLDER]   (a temporary folder without one)
"""
import os
import subprocess
import sys
import tempfile

from PIL import Image

TIFF_DUMP = sys.argv[1]
if len(sys.argv) > 2:
    WORK = sys.argv[2]
    os.makedirs(WORK, exist_ok=True)
else:
    _work = tempfile.TemporaryDirectory(prefix="real_writers_")
    WORK = _work.name
failures = []
checked = 0


def path(name):
    return os.path.join(WORK, name)


def run(*command):
    result = subprocess.run(command, capture_output=True, text=True)
    if result.returncode != 0:
        failures.append("%s failed: %s" % (" ".join(command), result.stderr.strip()))
        return False
    return True


def bilevel(width, height):
    im = Image.new("1", (width, height), 1)
    px = im.load()
    for y in range(height):
        for x in range(width):
            if (x * 7 + y * 3) % 11 < 4 or x == y or (x // 9 + y // 5) % 6 == 0:
                px[x, y] = 0
    return im


def grey(width, height):
    im = Image.new("L", (width, height))
    px = im.load()
    for y in range(height):
        for x in range(width):
            px[x, y] = (x * 13 + y * 29 + (x * y) % 7) % 256
    return im


def expected_rows(name):
    """The rows as the reader hands them out: a set bit (or a higher value) a drop."""
    im = Image.open(name)
    im.load()
    width, height = im.size
    if im.mode == "1":
        rows = []
        data = im.tobytes()  # Pillow: 1 is white, rows padded to a byte
        stride = (width + 7) // 8
        for y in range(height):
            row = bytearray(255 - b for b in data[y * stride:(y + 1) * stride])
            spare = stride * 8 - width
            if spare:
                row[-1] &= (0xFF << spare) & 0xFF
            rows.append(bytes(row))
        return width, height, stride, rows
    im = im.convert("L")
    data = im.tobytes()
    return width, height, width, [bytes(255 - b for b in data[y * width:(y + 1) * width]) for y in range(height)]


def dump(name):
    out = name + ".rows"
    result = subprocess.run([TIFF_DUMP, name, out], capture_output=True, text=True, timeout=60)
    fields = result.stdout.split()
    values = dict(zip(fields[0::2], (int(v) for v in fields[1::2])))
    rows = open(out, "rb").read() if os.path.exists(out) else b""
    return values, rows


def check_intact(name):
    global checked
    width, height, stride, rows = expected_rows(name)
    values, got = dump(name)
    checked += 1
    if values.get("ini") != 1 or values.get("read") != height or values.get("bytes") != stride:
        failures.append("%s: %s, expected %d rows of %d bytes" % (os.path.basename(name), values, height, stride))
        return None
    if got != b"".join(rows):
        wrong = sum(got[y * stride:(y + 1) * stride] != rows[y] for y in range(height))
        failures.append("%s: %d of %d rows differ from Pillow's" % (os.path.basename(name), wrong, height))
        return None
    return rows


def strips_of(name):
    im = Image.open(name)
    tags = im.tag_v2
    offsets = tags.get(273) or tags.get(324)
    counts = tags.get(279) or tags.get(325)
    return list(zip(offsets, counts))


def check_damaged(name, rows, how, damaged):
    """Every row handed out must be the intact one; a whole page only when nothing changed."""
    global checked
    copy = name + "." + how + ".tif"
    open(copy, "wb").write(damaged)
    values, got = dump(copy)
    checked += 1
    stride = len(rows[0])
    read = values.get("read", 0)
    if values.get("ini") != 1:
        return
    handed = [got[y * stride:(y + 1) * stride] for y in range(read)]
    if read == len(rows) and handed != rows:
        failures.append("%s %s: a whole page of wrong rows" % (os.path.basename(name), how))
    elif read < len(rows) and handed != rows[:read]:
        bad = next(y for y in range(read) if handed[y] != rows[y])
        failures.append("%s %s: row %d of %d handed out is wrong" % (os.path.basename(name), how, bad, read))


def damage(name, rows, codec):
    data = open(name, "rb").read()
    strips = strips_of(name)
    if codec == "none":
        return  # uncompressed bytes carry no redundancy to find a flip by
    # Flipped bytes are found where the coding has redundancy the decoder
    # meets: CCITT and LZW codes, Huffman-coded Deflate. PackBits literals and
    # Deflate's stored blocks (small tiles) carry none before the checksum,
    # which the decoder stops short of once it has its bytes.
    if codec != "packbits" and not (codec == "zip" and "tiles" in name):
        at, count = strips[len(strips) // 2]
        flipped = bytearray(data)
        for i in range(16):
            flipped[at + (count * (i + 1)) // 18] ^= 0xFF
        check_damaged(name, rows, "flipped", bytes(flipped))
    at, count = strips[-1]
    check_damaged(name, rows, "cut", data[:at + count // 2])


# --- the images and their writers ---
base1 = path("bilevel.png")
bilevel(203, 61).save(base1)
base8 = path("grey.png")
grey(97, 43).save(base8)
Image.open(base1).save(path("bilevel_plain.tif"))  # the base every libtiff tool copies

files = []  # (file, codec)
for codec, pillow in [("none", None), ("lzw", "tiff_lzw"), ("packbits", "packbits"), ("zip", "tiff_adobe_deflate"),
                      ("g3", "group3"), ("g4", "group4")]:
    name = path("pillow_1bit_%s.tif" % codec)
    Image.open(base1).save(name, compression=pillow)
    files.append((name, codec))
for codec, pillow in [("none", None), ("lzw", "tiff_lzw"), ("packbits", "packbits"), ("zip", "tiff_adobe_deflate")]:
    name = path("pillow_8bit_%s.tif" % codec)
    Image.open(base8).convert("L").save(name, compression=pillow)
    files.append((name, codec))
Image.open(base8).convert("L").save(path("grey_plain.tif"))

for base, depth in [(path("bilevel_plain.tif"), "1bit"), (path("grey_plain.tif"), "8bit")]:
    # Predictors are for 8-bit samples only; CCITT for bilevel images only.
    codecs = ["none", "lzw", "zip", "packbits"] + (["g3", "g3:2d", "g4"] if depth == "1bit" else ["lzw:2", "zip:2"])
    for codec in codecs:
        for layout, options in [("strips7", ["-r", "7"]), ("tiles", ["-t", "-w", "16", "-l", "16"]),
                                ("one", ["-s", "-r", "1000"])]:
            if layout == "tiles" and codec.startswith("g"):
                continue
            name = path("tiffcp_%s_%s_%s.tif" % (depth, codec.replace(":", ""), layout))
            if run("tiffcp", "-c", codec, *options, base, name):
                files.append((name, codec.split(":")[0]))
    if depth == "1bit":
        name = path("tiffcp_1bit_lsb2msb.tif")
        if run("tiffcp", "-f", "lsb2msb", "-c", "g4", base, name):
            files.append((name, "g4"))
    for codec in ["lzw", "g4"] if depth == "1bit" else ["lzw", "zip"]:
        name = path("tiffcrop_%s_%s.tif" % (depth, codec))
        if run("tiffcrop", "-c", codec, base, name):
            files.append((name, codec))

for codec, magick in [("none", "None"), ("lzw", "LZW"), ("zip", "Zip"), ("packbits", "RLE"), ("g4", "Group4"),
                      ("g3", "Fax")]:
    name = path("magick_1bit_%s.tif" % codec)
    if run("/usr/bin/convert", base1, "-monochrome", "-compress", magick, name):
        files.append((name, codec))
for codec, magick in [("none", "None"), ("lzw", "LZW"), ("zip", "Zip")]:
    name = path("magick_8bit_%s.tif" % codec)
    if run("/usr/bin/convert", base8, "-type", "grayscale", "-depth", "8", "-compress", magick, name):
        files.append((name, codec))

for name, codec in files:
    rows = check_intact(name)
    if rows is not None:
        damage(name, rows, codec)

for line in failures:
    print("FAILED", line)
print("%d files and damaged copies checked" % checked)
print("%d passed, %d failed" % (checked - len(failures), len(failures)))
sys.exit(1 if failures else 0)
