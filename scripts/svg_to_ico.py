#!/usr/bin/python3
"""Makes a Windows icon file (.ico) from an SVG picture.

    svg_to_ico.py --rsvg-convert PATH PICTURE.svg OUTPUT.ico

Each size from 16 to 256 pixels is drawn by rsvg-convert from the picture
itself (not scaled down from one large bitmap, so the small ones stay
sharp) and stored as a PNG image in the icon, which Windows reads from
Vista on.
"""
import argparse
import struct
import subprocess
import sys

SIZES = (16, 20, 24, 32, 40, 48, 64, 96, 128, 256)
PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"


def render(rsvg_convert, picture, size):
    png = subprocess.run([rsvg_convert, "--width", str(size), "--height", str(size), "--format", "png", picture],
                         check=True, stdout=subprocess.PIPE).stdout
    if not png.startswith(PNG_SIGNATURE):
        sys.exit(f"svg_to_ico: rsvg-convert gave no PNG for {size} px")
    return png


def icon_file(images):
    """ICONDIR, one ICONDIRENTRY per image, then the images."""
    header = struct.pack("<HHH", 0, 1, len(images))
    offset = len(header) + 16 * len(images)
    entries = b""
    for size, png in images:
        # A width or height of 256 is written as 0.
        side = 0 if size >= 256 else size
        entries += struct.pack("<BBBBHHII", side, side, 0, 0, 1, 32, len(png), offset)
        offset += len(png)
    return header + entries + b"".join(png for _, png in images)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--rsvg-convert", required=True)
    parser.add_argument("picture")
    parser.add_argument("output")
    arguments = parser.parse_args()
    images = [(size, render(arguments.rsvg_convert, arguments.picture, size)) for size in SIZES]
    with open(arguments.output, "wb") as output:
        output.write(icon_file(images))


if __name__ == "__main__":
    main()
