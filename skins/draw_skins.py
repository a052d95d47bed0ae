#!/usr/bin/env python3
"""Draws the program's skin: the window backgrounds, the close and push buttons
and the program icon.

    draw_skins.py <output-folder>

Shapes are described by signed distance functions and rendered with one
anti-aliased sample per pixel, so edges come out smooth without a graphics
library. Standard library only.
"""
import math
import os
import struct
import sys
import zlib

WINDOW_W, WINDOW_H = 340, 250
# Where the renderer draws the temperature digits in a 340-pixel-wide window.
READOUT = (115, 100, 235, 160)
# The close button's place in the window; it must stay clickable, so opaque.
CLOSE = (295, 25, 313, 42)


def mix(a, b, t):
    return tuple(x + (y - x) * t for x, y in zip(a, b))


class Canvas:
    """Straight-alpha RGBA pixels, each channel 0..1."""

    def __init__(self, width, height):
        self.width, self.height = width, height
        self.pixels = [[0.0, 0.0, 0.0, 0.0] for _ in range(width * height)]

    def paint(self, distance, colour, box=None):
        """Composites `colour` (an RGBA tuple, or a function of x and y giving
        one) wherever `distance` (negative inside) covers a pixel centre."""
        left, top, right, bottom = box or (0, 0, self.width, self.height)
        left, top = max(0, int(left)), max(0, int(top))
        right, bottom = min(self.width, int(math.ceil(right))), min(self.height, int(math.ceil(bottom)))
        for y in range(top, bottom):
            for x in range(left, right):
                px, py = x + 0.5, y + 0.5
                coverage = min(1.0, max(0.0, 0.5 - distance(px, py)))
                if coverage <= 0.0:
                    continue
                r, g, b, a = colour(px, py) if callable(colour) else colour
                a *= coverage
                dst = self.pixels[y * self.width + x]
                out = a + dst[3] * (1.0 - a)
                if out > 0.0:
                    for i, c in enumerate((r, g, b)):
                        dst[i] = (c * a + dst[i] * dst[3] * (1.0 - a)) / out
                dst[3] = out

    def png(self):
        def byte(v):
            return max(0, min(255, int(round(v * 255))))

        rows = bytearray()
        for y in range(self.height):
            rows.append(0)
            for x in range(self.width):
                rows.extend(byte(c) for c in self.pixels[y * self.width + x])
        return png_file(self.width, self.height, bytes(rows))

    def bgra_rows_bottom_up(self):
        out = bytearray()
        for y in reversed(range(self.height)):
            for x in range(self.width):
                r, g, b, a = self.pixels[y * self.width + x]
                out.extend(max(0, min(255, int(round(v * 255)))) for v in (b, g, r, a))
        return bytes(out)


def png_file(width, height, rows):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)  # 8-bit RGBA
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows, 9)) +
            chunk(b"IEND", b""))


# Signed distances: negative inside, in pixels.
def rounded_rect(left, top, right, bottom, radius):
    cx, cy = (left + right) / 2, (top + bottom) / 2
    hx, hy = (right - left) / 2 - radius, (bottom - top) / 2 - radius

    def distance(x, y):
        qx, qy = abs(x - cx) - hx, abs(y - cy) - hy
        outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
        return outside + min(max(qx, qy), 0.0) - radius

    return distance


def outline(shape, width):
    """A line of the given width along the inside of a shape's edge."""
    return lambda x, y: abs(shape(x, y) + width / 2) - width / 2


def circle(cx, cy, radius):
    return lambda x, y: math.hypot(x - cx, y - cy) - radius


def ring(cx, cy, radius, width):
    return lambda x, y: abs(math.hypot(x - cx, y - cy) - radius) - width / 2


def segment(x0, y0, x1, y1, radius):
    dx, dy = x1 - x0, y1 - y0
    length2 = dx * dx + dy * dy or 1.0

    def distance(x, y):
        t = max(0.0, min(1.0, ((x - x0) * dx + (y - y0) * dy) / length2))
        return math.hypot(x - x0 - t * dx, y - y0 - t * dy) - radius

    return distance


def arc(cx, cy, radius, width, gap_degrees):
    """A ring open towards the right by the given angle, with round ends."""
    half_gap = math.radians(gap_degrees) / 2
    ends = [(cx + radius * math.cos(s * half_gap), cy + radius * math.sin(s * half_gap)) for s in (-1, 1)]

    def distance(x, y):
        if abs(math.atan2(y - cy, x - cx)) > half_gap:
            return abs(math.hypot(x - cx, y - cy) - radius) - width / 2
        return min(math.hypot(x - ex, y - ey) for ex, ey in ends) - width / 2

    return distance


def vertical(top_colour, bottom_colour, top, bottom):
    return lambda x, y: mix(top_colour, bottom_colour, min(1.0, max(0.0, (y - top) / (bottom - top))))


def horizontal(left_colour, right_colour, left, right):
    return lambda x, y: mix(left_colour, right_colour, min(1.0, max(0.0, (x - left) / (right - left))))


def rgb(hex_colour, alpha=1.0):
    return ((hex_colour >> 16 & 0xFF) / 255, (hex_colour >> 8 & 0xFF) / 255, (hex_colour & 0xFF) / 255, alpha)


def chip(canvas, left, top, size):
    """A processor package: a square with pins on every side and a bright die."""
    pin = rgb(0x8FA3BF, 0.9)
    step = size / 5
    for i in range(1, 5):
        offset = i * step
        canvas.paint(segment(left + offset, top - 3, left + offset, top + 2, 0.9), pin)
        canvas.paint(segment(left + offset, top + size - 2, left + offset, top + size + 3, 0.9), pin)
        canvas.paint(segment(left - 3, top + offset, left + 2, top + offset, 0.9), pin)
        canvas.paint(segment(left + size - 2, top + offset, left + size + 3, top + offset, 0.9), pin)
    body = rounded_rect(left, top, left + size, top + size, 3)
    canvas.paint(body, rgb(0x2A3446))
    canvas.paint(outline(body, 1.2), rgb(0x8FA3BF))
    inset = size * 0.28
    canvas.paint(rounded_rect(left + inset, top + inset, left + size - inset, top + size - inset, 1.5),
                 vertical(rgb(0xFFB347), rgb(0xFF6A3D), top + inset, top + size - inset))


def degree_sign(canvas, x, y, colour):
    canvas.paint(ring(x, y, 4.0, 2.2), colour)


def letter_c(canvas, x, y, colour):
    canvas.paint(arc(x, y, 10.0, 3.2, 80), colour)


def letter_f(canvas, x, y, colour):
    canvas.paint(segment(x - 6, y - 10, x - 6, y + 10, 1.6), colour)
    canvas.paint(segment(x - 6, y - 10, x + 7, y - 10, 1.6), colour)
    canvas.paint(segment(x - 6, y, x + 4, y, 1.6), colour)


def background(unit):
    """The temperature window: a dark glass panel with a scale along the bottom."""
    canvas = Canvas(WINDOW_W, WINDOW_H)
    body = rounded_rect(1, 1, WINDOW_W - 1, WINDOW_H - 1, 16)
    canvas.paint(body, vertical(rgb(0x232B3A, 0.95), rgb(0x0C1018, 0.95), 0, WINDOW_H))
    # A soft sheen on the upper half, as on glass.
    canvas.paint(rounded_rect(3, 3, WINDOW_W - 3, WINDOW_H / 2, 14),
                 vertical(rgb(0xFFFFFF, 0.06), rgb(0xFFFFFF, 0.0), 3, WINDOW_H / 2))
    canvas.paint(outline(body, 1.2), vertical(rgb(0x6E84A6, 0.95), rgb(0x2C3648, 0.95), 0, WINDOW_H))

    chip(canvas, 22, 20, 22)
    # The title bar's rule, fading out towards the close button.
    canvas.paint(segment(56, 31, 270, 31, 0.8), horizontal(rgb(0x8FA3BF, 0.7), rgb(0x8FA3BF, 0.0), 56, 270))

    # A recessed field behind the digits.
    left, top, right, bottom = READOUT
    field = rounded_rect(left - 12, top - 8, right + 12, bottom + 8, 12)
    canvas.paint(field, rgb(0x000000, 0.35))
    canvas.paint(outline(field, 1.0), rgb(0x4A5A74, 0.8))

    unit_colour = rgb(0xC9D4E5)
    degree_sign(canvas, right + 22, top + 8, unit_colour)
    (letter_c if unit == "C" else letter_f)(canvas, right + 38, top + 22, unit_colour)

    # A temperature scale from cool to hot, with ticks.
    scale_left, scale_right, scale_y = 36, WINDOW_W - 36, 214
    hot = rgb(0xFF5A36) if unit == "C" else rgb(0xFF3D7F)
    canvas.paint(segment(scale_left, scale_y, scale_right, scale_y, 1.6),
                 horizontal(rgb(0x33C7FF), hot, scale_left, scale_right))
    for i in range(11):
        x = scale_left + (scale_right - scale_left) * i / 10
        length = 6 if i % 5 == 0 else 3
        canvas.paint(segment(x, scale_y - 5 - length, x, scale_y - 5, 0.6), rgb(0x8FA3BF, 0.8))
    return canvas


def close_button():
    canvas = Canvas(18, 17)
    canvas.paint(circle(9, 8.5, 7.5), rgb(0xFFFFFF, 0.10))
    canvas.paint(ring(9, 8.5, 7.0, 1.1), rgb(0xA9B6CA, 0.9))
    cross = rgb(0xE4E9F2)
    canvas.paint(segment(6.2, 5.7, 11.8, 11.3, 0.85), cross)
    canvas.paint(segment(11.8, 5.7, 6.2, 11.3, 0.85), cross)
    return canvas


# Push button frames: normal, hover, pressed, disabled.
BUTTON_W, BUTTON_H = 64, 26
BUTTON_STATES = [
    (0x3A465A, 0x283040, 0x6E84A6, 1.0),
    (0x4A5A74, 0x344054, 0x9FB6D9, 1.0),
    (0x1E2532, 0x2A3446, 0x5A6E8E, 1.0),
    (0x34363C, 0x2A2C31, 0x4C4F57, 0.75),
]


def push_button():
    canvas = Canvas(BUTTON_W * len(BUTTON_STATES), BUTTON_H)
    for i, (top, bottom, edge, alpha) in enumerate(BUTTON_STATES):
        left = i * BUTTON_W
        shape = rounded_rect(left + 0.5, 0.5, left + BUTTON_W - 0.5, BUTTON_H - 0.5, 6)
        box = (left, 0, left + BUTTON_W, BUTTON_H)
        canvas.paint(shape, vertical(rgb(top, alpha), rgb(bottom, alpha), 0, BUTTON_H), box)
        canvas.paint(outline(shape, 1.0), rgb(edge, alpha), box)
    return canvas


def thermometer(size):
    """The program icon: a thermometer on a dark rounded tile."""
    canvas = Canvas(size, size)
    s = size / 32
    tile = rounded_rect(0.5, 0.5, size - 0.5, size - 0.5, 6 * s)
    canvas.paint(tile, vertical(rgb(0x2E3A4E), rgb(0x141A24), 0, size))
    canvas.paint(outline(tile, max(1.0, s)), rgb(0x6E84A6))
    cx = size / 2
    glass = rgb(0xE4E9F2)
    canvas.paint(segment(cx, 7 * s, cx, 19 * s, 3.6 * s), glass)
    canvas.paint(circle(cx, 23 * s, 5.4 * s), glass)
    mercury = vertical(rgb(0xFFB347), rgb(0xFF4A2E), 11 * s, 27 * s)
    canvas.paint(segment(cx, 12 * s, cx, 20 * s, 1.8 * s), mercury)
    canvas.paint(circle(cx, 23 * s, 3.6 * s), mercury)
    return canvas


def ico(canvases):
    """An icon file of 32-bit images (with an all-visible mask), one per size."""
    images = []
    for canvas in canvases:
        w, h = canvas.width, canvas.height
        header = struct.pack("<IiiHHIIiiII", 40, w, h * 2, 1, 32, 0, 0, 0, 0, 0, 0)
        mask_row = ((w + 31) // 32) * 4
        images.append(header + canvas.bgra_rows_bottom_up() + bytes(mask_row * h))
    directory = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for canvas, image in zip(canvases, images):
        directory += struct.pack("<BBBBHHII", canvas.width % 256, canvas.height % 256, 0, 0, 1, 32,
                                 len(image), offset)
        offset += len(image)
    return directory + b"".join(images)


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: draw_skins.py <output-folder>")
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    files = {
        "img_cpu_bkg5.png": background("C").png(),
        "img_cpu_bkg6.png": background("F").png(),
        "img_btn_close.png": close_button().png(),
        "img_button.png": push_button().png(),
        "Thermolink.ico": ico([thermometer(size) for size in (16, 32, 48)]),
    }
    for name, data in files.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
