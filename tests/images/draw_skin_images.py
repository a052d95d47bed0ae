#!/usr/bin/env python3
"""Draws the skin images of the shadow and bubble tests.

    draw_skin_images.py <skin-folder>

Plain colours, so the tests know every pixel that the library draws from them.
Standard library only.
"""
import os
import sys

from draw_test_images import png_rgba

# The bubble's background: one opaque colour.
TIP_SIZE = 20
TIP_COLOUR = (0x30, 0x60, 0x90, 0xFF)

# The shadow's nine-grid: 8-pixel borders of one colour around a clear centre.
FRAME_SIZE = 24
FRAME_BORDER = 8
FRAME_COLOUR = (0x40, 0x20, 0x10, 0x80)


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    tip = [[TIP_COLOUR] * TIP_SIZE for _ in range(TIP_SIZE)]
    inner = range(FRAME_BORDER, FRAME_SIZE - FRAME_BORDER)
    frame = [[(0, 0, 0, 0) if x in inner and y in inner else FRAME_COLOUR
              for x in range(FRAME_SIZE)] for y in range(FRAME_SIZE)]
    images = {"img_tip_bk.png": png_rgba(tip), "shadow_frame.png": png_rgba(frame)}
    for name, data in images.items():
        with open(os.path.join(folder, name), "wb") as out:
            out.write(data)


if __name__ == "__main__":
    main()
