#!/usr/bin/env python3
"""Draws the program icon (ui/resources/vsfx.ico): a yellow archive box with a green
arrow pointing into it, as 16-colour images of 32x32 and 16x16 pixels.

The pictures are computed from shapes in unit coordinates, so both sizes come from one
drawing and the output is the same bytes on every run.
Usage: tools/draw_icon.py [output.ico]
"""
import struct
import sys
from pathlib import Path

# The standard 16-colour palette, as (red, green, blue).
PALETTE = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0),
    (0, 0, 128), (128, 0, 128), (0, 128, 128), (192, 192, 192),
    (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0),
    (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255),
]
BLACK, GREEN, OLIVE, YELLOW, LIME, WHITE = 0, 2, 3, 11, 10, 15
TRANSPARENT = None


def in_box(x0, y0, x1, y1):
    return lambda x, y: x0 <= x <= x1 and y0 <= y <= y1


def in_arrow_head(top, bottom, centre, half_width):
    def inside(x, y):
        if not top <= y <= bottom:
            return False
        return abs(x - centre) <= half_width * (bottom - y) / (bottom - top)
    return inside


# Layers from back to front: (shape, fill colour). Each gets a black outline of its own.
LAYERS = [
    (in_box(0.10, 0.50, 0.90, 0.95), OLIVE),     # the box
    (in_box(0.04, 0.42, 0.96, 0.56), YELLOW),    # its lid
    (in_box(0.39, 0.02, 0.61, 0.40), LIME),      # the arrow's shaft
    (in_arrow_head(0.30, 0.80, 0.50, 0.36), LIME),  # the arrow's head, reaching into the box
]


def draw(size):
    """Returns rows (top first) of palette indexes or TRANSPARENT."""
    pixels = [[TRANSPARENT] * size for _ in range(size)]
    for shape, colour in LAYERS:
        mask = [[shape((x + 0.5) / size, (y + 0.5) / size) for x in range(size)]
                for y in range(size)]
        # The arrow's shaft and head are two layers of one shape: a lime pixel that borders
        # lime drawn before it gets no outline, so no line runs across the arrow.
        for y in range(size):
            for x in range(size):
                if not mask[y][x]:
                    continue
                edge = False
                for dx, dy in ((1, 0), (-1, 0), (0, 1), (0, -1)):
                    nx, ny = x + dx, y + dy
                    if not (0 <= nx < size and 0 <= ny < size) or not mask[ny][nx]:
                        if not (0 <= nx < size and 0 <= ny < size) or pixels[ny][nx] != colour \
                                or colour != LIME:
                            edge = True
                pixels[y][x] = BLACK if edge else colour
    return pixels


def bitmap_entry(pixels):
    size = len(pixels)
    header = struct.pack('<IiiHHIIiiII', 40, size, size * 2, 1, 4, 0, 0, 0, 0, 16, 0)
    palette = b''.join(struct.pack('<BBBB', b, g, r, 0) for r, g, b in PALETTE)
    colour_rows = []
    mask_rows = []
    for row in reversed(pixels):  # bitmaps are stored bottom row first
        nibbles = [0 if p is TRANSPARENT else p for p in row]
        packed = bytes((nibbles[i] << 4) | nibbles[i + 1] for i in range(0, size, 2))
        colour_rows.append(packed + b'\0' * (-len(packed) % 4))
        bits = 0
        for p in row:
            bits = (bits << 1) | (1 if p is TRANSPARENT else 0)
        mask = bits.to_bytes(size // 8, 'big')
        mask_rows.append(mask + b'\0' * (-len(mask) % 4))
    return header + palette + b''.join(colour_rows) + b''.join(mask_rows)


def icon_file(sizes):
    images = [bitmap_entry(draw(size)) for size in sizes]
    out = struct.pack('<HHH', 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, image in zip(sizes, images):
        out += struct.pack('<BBBBHHII', size, size, 16, 0, 1, 4, len(image), offset)
        offset += len(image)
    return out + b''.join(images)


def main():
    target = Path(sys.argv[1]) if len(sys.argv) > 1 else \
        Path(__file__).resolve().parent.parent / 'ui' / 'resources' / 'vsfx.ico'
    target.write_bytes(icon_file([32, 16]))
    for size in (32, 16):
        print('\n'.join(''.join('.' if p is None else '%x' % p for p in row) for row in draw(size)))
        print()


if __name__ == '__main__':
    main()
