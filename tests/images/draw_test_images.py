#!/usr/bin/env python3
"""Draws the images of the drawing-helper tests, pixel by pixel.

    draw_test_images.py <output-folder>

Every image has known pixels (or a known fault), so the tests can compare what
the library loads and draws with what was written here. Standard library only.
"""
import os
import struct
import sys
import zlib

# The 2 x 2 image: (red, green, blue, alpha), row by row from the top.
ARGB_2X2 = [
    [(0xFF, 0x00, 0x00, 0xFF), (0x00, 0xFF, 0x00, 0x80)],
    [(0x00, 0x00, 0xFF, 0xFF), (0xFF, 0xFF, 0xFF, 0x00)],
]

# The nine-grid image: 10-pixel blocks, one colour per piece, row by row.
NINE_BLOCK = 10
NINE_COLOURS = [
    [(0xC0, 0x10, 0x10), (0x10, 0xC0, 0x10), (0x10, 0x10, 0xC0)],
    [(0xC0, 0xC0, 0x10), (0x10, 0xC0, 0xC0), (0xC0, 0x10, 0xC0)],
    [(0x80, 0x40, 0x00), (0x00, 0x80, 0x40), (0x40, 0x00, 0x80)],
]

# The strip: four 8 x 8 frames side by side.
FRAME = 8
STRIP_COLOURS = [(0xE0, 0x20, 0x20), (0x20, 0xE0, 0x20), (0x20, 0x20, 0xE0), (0xE0, 0xE0, 0x20)]

# The BMP: 3 x 2 (odd width, so rows are padded), row by row from the top.
RGB_3X2 = [
    [(0xFF, 0x00, 0x00), (0x00, 0xFF, 0x00), (0x00, 0x00, 0xFF)],
    [(0x10, 0x20, 0x30), (0x80, 0x80, 0x80), (0xFF, 0xFF, 0xFF)],
]

# The GIF: 2 x 2 through a four-colour palette.
GIF_PALETTE = [(0xFF, 0x00, 0x00), (0x00, 0xFF, 0x00), (0x00, 0x00, 0xFF), (0xFF, 0xFF, 0xFF)]
GIF_INDICES = [[0, 1], [2, 3]]

ICON_SIZE = 16
ICON_COLOUR = (0x20, 0x60, 0xA0, 0xFF)


def png_chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))


def png_rgba(pixels):
    rows = b"".join(b"\x00" + b"".join(bytes(p) for p in row) for row in pixels)
    header = struct.pack(">IIBBBBB", len(pixels[0]), len(pixels), 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", header) +
            png_chunk(b"IDAT", zlib.compress(rows, 9)) + png_chunk(b"IEND", b""))


def png_blank_grey(width, height, bit_depth):
    """A valid all-black greyscale image; its rows are compressed one at a time,
    so that even a huge one is cheap to write."""
    row = b"\x00" + bytes((width * bit_depth + 7) // 8)
    packer = zlib.compressobj(6)
    data = b"".join(packer.compress(row) for _ in range(height)) + packer.flush()
    header = struct.pack(">IIBBBBB", width, height, bit_depth, 0, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", header) + png_chunk(b"IDAT", data) +
            png_chunk(b"IEND", b""))


def png_huge_header():
    """A few kilobytes that claim 30000 x 30000 RGBA pixels: well formed chunks
    whose data would only unpack into a small part of the image."""
    header = struct.pack(">IIBBBBB", 30000, 30000, 8, 6, 0, 0, 0)
    data = zlib.compress(bytes(4_000_000), 9)
    return (b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", header) + png_chunk(b"IDAT", data) +
            png_chunk(b"IEND", b""))


def bmp_24(width, height, pixel):
    """Uncompressed 24-bit BMP, bottom-up; pixel(x, y) with y counted from the top."""
    stride = (width * 3 + 3) // 4 * 4
    rows = b""
    for y in reversed(range(height)):
        row = b"".join(bytes(reversed(pixel(x, y))) for x in range(width))
        rows += row + bytes(stride - len(row))
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(rows), 2835, 2835, 0, 0)
    header = struct.pack("<2sIHHI", b"BM", 14 + len(info) + len(rows), 0, 0, 14 + len(info))
    return header + info + rows


def gif(width, height, palette, indices):
    """GIF87a whose codes never grow the string table: a clear code before each
    pixel keeps every code at three bits."""
    clear, end, code_bits = 4, 5, 3
    codes = []
    for row in indices:
        for index in row:
            codes += [clear, index]
    codes.append(end)
    bits = 0
    count = 0
    data = bytearray()
    for code in codes:
        bits |= code << count
        count += code_bits
        while count >= 8:
            data.append(bits & 0xFF)
            bits >>= 8
            count -= 8
    if count:
        data.append(bits & 0xFF)
    table = b"".join(bytes(c) for c in palette)
    screen = struct.pack("<6sHHBBB", b"GIF87a", width, height, 0x81, 0, 0)  # 4-entry table
    image = struct.pack("<BHHHHB", 0x2C, 0, 0, width, height, 0)
    return screen + table + image + bytes([2, len(data)]) + bytes(data) + b"\x00;"


def gif_huge_header():
    return struct.pack("<6sHHBBB", b"GIF89a", 30000, 30000, 0, 0, 0) + bytes(2048) + b";"


def jpeg_segment(marker, payload):
    return bytes([0xFF, marker]) + struct.pack(">H", len(payload) + 2) + payload


def jpeg_grey(width, height):
    """Baseline greyscale JPEG of flat mid-grey blocks: every block is a zero DC
    difference and an end of block, each a one-bit code."""
    blocks = ((width + 7) // 8) * ((height + 7) // 8)
    app0 = jpeg_segment(0xE0, b"JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00")
    quant = jpeg_segment(0xDB, b"\x00" + bytes([1] * 64))
    frame = jpeg_segment(0xC0, struct.pack(">BHHB", 8, height, width, 1) + b"\x01\x11\x00")
    one_code = bytes([1] + [0] * 15) + b"\x00"  # a single one-bit code for symbol 0
    huffman = jpeg_segment(0xC4, b"\x00" + one_code + b"\x10" + one_code)
    scan = jpeg_segment(0xDA, b"\x01\x01\x00\x00\x3F\x00")
    bits = "00" * blocks
    bits += "1" * (-len(bits) % 8)
    data = bytes(int(bits[i:i + 8], 2) for i in range(0, len(bits), 8))
    return b"\xFF\xD8" + app0 + quant + frame + huffman + scan + data + b"\xFF\xD9"


def jpeg_huge_header():
    """Declares 30000 x 30000 after a large application segment."""
    app1 = jpeg_segment(0xE1, bytes(3000))
    frame = jpeg_segment(0xC0, struct.pack(">BHHB", 8, 30000, 30000, 1) + b"\x01\x11\x00")
    return b"\xFF\xD8" + app1 + frame + b"\xFF\xD9"


def ico_32bit(size, colour):
    """One 32-bit BGRA image with its (empty) AND mask."""
    pixels = bytes((colour[2], colour[1], colour[0], colour[3])) * (size * size)
    mask = bytes(((size + 31) // 32 * 4) * size)
    info = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, len(pixels) + len(mask),
                       0, 0, 0, 0)
    image = info + pixels + mask
    directory = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", size, size, 0, 0, 1, 32, len(image), 6 + 16)
    return directory + entry + image


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    nine = [[NINE_COLOURS[y // NINE_BLOCK][x // NINE_BLOCK] + (0xFF,)
             for x in range(3 * NINE_BLOCK)] for y in range(3 * NINE_BLOCK)]
    strip = [[STRIP_COLOURS[x // FRAME] + (0xFF,) for x in range(4 * FRAME)]
             for _ in range(FRAME)]
    argb = png_rgba(ARGB_2X2)
    bmp = bmp_24(3, 2, lambda x, y: RGB_3X2[y][x])
    images = {
        "argb_2x2.png": argb,
        "nine_grid.png": png_rgba(nine),
        "strip.png": png_rgba(strip),
        "truncated.png": argb[:len(argb) * 2 // 3],
        "huge_header.png": png_huge_header(),
        "side_16384.png": png_blank_grey(16384, 1, 8),
        "side_16385.png": png_blank_grey(16385, 1, 8),
        "pixels_8193x8193.png": png_blank_grey(8193, 8193, 1),
        # 268 Mpixel in 260 KB: decoding it takes a second and a gigabyte.
        "pixels_16384x16384.png": png_blank_grey(16384, 16384, 8),
        "not_an_image.png": b"This is a text file, not a picture.\r\n",
        "rgb_3x2.bmp": bmp,
        "truncated.bmp": bmp[:-5],
        "side_16385.bmp": bmp_24(16385, 1, lambda x, y: (0, 0, 0)),
        "palette_2x2.gif": gif(2, 2, GIF_PALETTE, GIF_INDICES),
        "huge_header.gif": gif_huge_header(),
        "grey_16x8.jpg": jpeg_grey(16, 8),
        "huge_header.jpg": jpeg_huge_header(),
        "icon.ico": ico_32bit(ICON_SIZE, ICON_COLOUR),
    }
    for name, data in images.items():
        with open(os.path.join(folder, name), "wb") as out:
            out.write(data)


if __name__ == "__main__":
    main()
