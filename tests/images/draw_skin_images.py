#!/usr/bin/env python3
"""Draws the skin images of the shadow, bubble and basic control tests.

    draw_skin_images.py <skin-folder>

Plain colours, so the tests know every pixel that the library draws from them.
Standard library only.
"""
import os
import struct
import sys
import zlib

from draw_test_images import NINE_BLOCK, NINE_COLOURS, STRIP_COLOURS, png_chunk, png_rgba

# The bubble's background: one opaque colour.
TIP_SIZE = 20
TIP_COLOUR = (0x30, 0x60, 0x90, 0xFF)

# The shadow's nine-grid: 8-pixel borders of one colour around a clear centre.
FRAME_SIZE = 24
FRAME_BORDER = 8
FRAME_COLOUR = (0x40, 0x20, 0x10, 0x80)

# The picture tests' image: 10-pixel quadrants of one colour each, so that
# where a quadrant lands shows how the picture placed, cut or scaled it.
QUADRANT = 10
QUADRANT_COLOURS = [[(0xD0, 0x30, 0x30), (0x30, 0xD0, 0x30)],
                    [(0x30, 0x30, 0xD0), (0xD0, 0xD0, 0x30)]]

# The button tests' strip: four frames (normal, hover, pressed, disabled) of one
# colour each.
BUTTON_FRAME = 8

# The window background of the painting tests: 10-pixel blocks in a 3 x 3 grid,
# (red, green, blue, alpha) row by row, with part alpha and a clear centre, so
# that where each block lands shows how it was stretched or framed.
BACKGROUND_BLOCK = 10
BACKGROUND_COLOURS = [
    [(0xC0, 0x20, 0x20, 0xFF), (0x20, 0xC0, 0x20, 0x80), (0x20, 0x20, 0xC0, 0xFF)],
    [(0xC0, 0xC0, 0x20, 0x80), (0x00, 0x00, 0x00, 0x00), (0x20, 0xC0, 0xC0, 0x80)],
    [(0x80, 0x40, 0x00, 0xFF), (0x00, 0x80, 0x40, 0x40), (0x40, 0x00, 0x80, 0xFF)],
]

# A large plain image: replacing it many times shows whether the old ones are freed.
LARGE_SIDE = 1024
LARGE_COLOUR = (0x60, 0x70, 0x80, 0xFF)


def png_plain(width, height, colour):
    """One colour all over, written row by row so that a large image is cheap."""
    row = b"\x00" + bytes(colour) * width
    packer = zlib.compressobj(9)
    data = b"".join(packer.compress(row) for _ in range(height)) + packer.flush()
    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", header) + png_chunk(b"IDAT", data) +
            png_chunk(b"IEND", b""))


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    tip = [[TIP_COLOUR] * TIP_SIZE for _ in range(TIP_SIZE)]
    inner = range(FRAME_BORDER, FRAME_SIZE - FRAME_BORDER)
    frame = [[(0, 0, 0, 0) if x in inner and y in inner else FRAME_COLOUR
              for x in range(FRAME_SIZE)] for y in range(FRAME_SIZE)]
    quadrants = [[QUADRANT_COLOURS[y // QUADRANT][x // QUADRANT] + (0xFF,)
                  for x in range(2 * QUADRANT)] for y in range(2 * QUADRANT)]
    nine = [[NINE_COLOURS[y // NINE_BLOCK][x // NINE_BLOCK] + (0xFF,)
             for x in range(3 * NINE_BLOCK)] for y in range(3 * NINE_BLOCK)]
    strip = [[STRIP_COLOURS[x // BUTTON_FRAME] + (0xFF,) for x in range(4 * BUTTON_FRAME)]
             for _ in range(BUTTON_FRAME)]
    background = [[BACKGROUND_COLOURS[y // BACKGROUND_BLOCK][x // BACKGROUND_BLOCK]
                   for x in range(3 * BACKGROUND_BLOCK)] for y in range(3 * BACKGROUND_BLOCK)]
    images = {
        "img_tip_bk.png": png_rgba(tip),
        "shadow_frame.png": png_rgba(frame),
        "test_quadrants.png": png_rgba(quadrants),
        "test_nine_grid.png": png_rgba(nine),
        "test_button_strip.png": png_rgba(strip),
        "test_large.png": png_plain(LARGE_SIDE, LARGE_SIDE, LARGE_COLOUR),
        "test_background.png": png_rgba(background),
    }
    for name, data in images.items():
        with open(os.path.join(folder, name), "wb") as out:
            out.write(data)


if __name__ == "__main__":
    main()
