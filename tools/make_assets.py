#!/usr/bin/python3
"""Draws the program's two pictures: icon 128 (48 x 48, 256 colours, palette
entry 0 is the transparent key) and the About box's hidden picture (160 x 120,
24-bit). Needs Debian's python3-pil. Run from the checkout: tools/make_assets.py"""
from PIL import Image, ImageDraw

KEY = (255, 0, 255)


def icon():
    img = Image.new("RGB", (48, 48), KEY)
    d = ImageDraw.Draw(img)
    d.rounded_rectangle((15, 7, 29, 15), radius=2, fill=(60, 64, 72), outline=(20, 20, 24))   # viewfinder hump
    d.rounded_rectangle((2, 12, 45, 41), radius=6, fill=(70, 76, 88), outline=(16, 16, 20))    # body
    d.rectangle((4, 17, 43, 20), fill=(96, 104, 120))                                          # grip band
    d.ellipse((13, 15, 37, 39), fill=(30, 30, 36), outline=(200, 204, 212))                    # lens ring
    d.ellipse((17, 19, 33, 35), fill=(30, 70, 150))                                            # glass
    d.ellipse((21, 23, 29, 31), fill=(12, 24, 60))                                             # pupil
    d.ellipse((19, 21, 24, 26), fill=(190, 220, 255))                                          # highlight
    d.ellipse((37, 15, 42, 20), fill=(230, 40, 40), outline=(120, 0, 0))                       # record light
    d.rectangle((5, 14, 10, 16), fill=(250, 240, 180))                                         # flash
    pal = img.quantize(colors=255, method=Image.Quantize.MEDIANCUT, dither=Image.Dither.NONE)
    # Put the key colour at index 0 so the program can treat it as transparent.
    palette = pal.getpalette()[: 255 * 3]
    entries = [tuple(palette[i: i + 3]) for i in range(0, len(palette), 3)]
    entries += [(0, 0, 0)] * (255 - len(entries))
    key_at = entries.index(KEY) if KEY in entries else None
    out = Image.new("P", (48, 48))
    out.putpalette([*KEY, *sum((list(e) for e in entries), [])])
    src = pal.load()
    dst = out.load()
    for y in range(48):
        for x in range(48):
            i = src[x, y]
            dst[x, y] = 0 if i == key_at else i + 1
    out.save("res/icon128.bmp")


def hidden_picture():
    img = Image.new("RGB", (160, 120))
    d = ImageDraw.Draw(img)
    for y in range(80):  # sky, dark at the top so the picture is clearly upright
        d.line((0, y, 159, y), fill=(20 + y, 60 + y, 140 + y))
    d.rectangle((0, 80, 159, 119), fill=(40, 130, 50))
    d.ellipse((10, 8, 38, 36), fill=(255, 220, 60))
    d.polygon([(60, 80), (95, 30), (130, 80)], fill=(110, 110, 120))
    d.polygon([(84, 46), (95, 30), (106, 46)], fill=(245, 245, 250))
    d.rectangle((20, 92, 44, 112), fill=(170, 90, 40))
    d.polygon([(16, 92), (32, 80), (48, 92)], fill=(180, 30, 30))
    d.text((60, 98), "hello!", fill=(255, 255, 255))
    img.save("res/hidden_picture.bmp")


icon()
hidden_picture()
