"""Reads back what the program saved: BMP headers, the virtual camera's picture,
the two-times enlarger's pixel rule and the red glyph text of the time stamp.
Every check returns a list of problems (empty when all is well)."""
import os
import re
import struct
import time

from PIL import Image

WHITE_MIN = 200  # the virtual camera's white comes out as 253 after its colour conversion
BLACK_MAX = 16

STAMP_TOP = 15  # picture rows from the top of the date and time line's glyph tops
NOTICE_TOP = 31
TEXT_LEFT = 16
CELL_W, CELL_H = 8, 16
STAMP_FORMAT = "%Y;%m;%d<%H:%M:%S"
TIMER_NOTICE = "=>?@ABCDEFGHI"


def band_rows(height):
    """Rows of the virtual camera's white band at the top of a picture of that height."""
    return max(2, min(height // 8, 30) & ~1)


def load_glyphs(source):
    """The program's own glyph table, taken from its source: 26 glyphs of 16 row bytes."""
    with open(source) as f:
        text = f.read()
    body = text[text.index("g_fontGlyphs"):]
    glyphs = [[int(b, 16) for b in re.findall(r"0x([0-9A-Fa-f]{2})", row)]
              for row in re.findall(r"\{([^{}]*)\}", body)]
    glyphs = [g for g in glyphs if g]
    if len(glyphs) != 26 or any(len(g) != 16 for g in glyphs):
        raise ValueError(f"unexpected glyph table in {source}: {len(glyphs)} glyphs")
    return glyphs


def check_bmp_header(path, width, height):
    """The 54 header bytes of an uncompressed 24-bit bottom-up BMP, and the file's length."""
    problems = []
    size = os.path.getsize(path)
    with open(path, "rb") as f:
        head = f.read(54)
    if len(head) < 54:
        return [f"{path}: only {len(head)} bytes"]
    magic, file_size, res1, res2, offset = struct.unpack_from("<2sIHHI", head, 0)
    (info_size, w, h, planes, bits, compression, image_size,
     xppm, yppm, used, important) = struct.unpack_from("<IiiHHIIiiII", head, 14)
    want_size = 54 + width * height * 3
    fields = [("signature", magic, b"BM"), ("bfSize", file_size, want_size), ("bfReserved1", res1, 0),
              ("bfReserved2", res2, 0), ("bfOffBits", offset, 54), ("biSize", info_size, 40),
              ("biWidth", w, width), ("biHeight", h, height), ("biPlanes", planes, 1), ("biBitCount", bits, 24),
              ("biCompression", compression, 0), ("biSizeImage", image_size, 0), ("biXPelsPerMeter", xppm, 0),
              ("biYPelsPerMeter", yppm, 0), ("biClrUsed", used, 0), ("biClrImportant", important, 0),
              ("file length", size, want_size)]
    for name, got, want in fields:
        if got != want:
            problems.append(f"{os.path.basename(path)}: {name} is {got!r}, expected {want!r}")
    return problems


def open_picture(path):
    """The picture as PIL reads it (row 0 at the top), with its RGB bytes."""
    with Image.open(path) as image:
        image.load()
        fmt = image.format
        picture = image.convert("RGB")
    return fmt, picture


def _is_white(p):
    return min(p) >= WHITE_MIN


def _is_black(p):
    return max(p) <= BLACK_MAX


def check_upright(picture, enlarged):
    """The white band at the top as a viewer sees it, black with a ball below it.
    An enlarged picture keeps its two topmost rows black and its band doubled."""
    problems = []
    w, h = picture.size
    source_h = h // 2 if enlarged else h
    band = band_rows(source_h)
    first_white, last_white = (2, 2 * band - 1) if enlarged else (0, band - 1)
    pixels = picture.load()
    for t in range(0, first_white):
        if not all(_is_black(pixels[x, t]) for x in range(w)):
            problems.append(f"picture row {t} is not black (the enlarger leaves the top two rows)")
    for t in (first_white, (first_white + last_white) // 2, last_white):
        if not all(_is_white(pixels[x, t]) for x in range(w)):
            problems.append(f"picture row {t} is not all white: the band is not at the top")
    below = picture.crop((0, last_white + 1, w, h))
    data = list(below.getdata())
    black = sum(1 for p in data if _is_black(p))
    bright = sum(1 for p in data if _is_white(p))
    if black < 0.8 * len(data):
        problems.append(f"only {black} of {len(data)} pixels below the band are black")
    if not 0.002 * len(data) <= bright <= 0.2 * len(data):
        problems.append(f"{bright} bright pixels below the band: no ball of a plausible size")
    return problems


def memory_rows(picture):
    """Rows in the order the frame keeps them (the bottom row of the picture first)."""
    w, h = picture.size
    raw = picture.tobytes()
    stride = w * 3
    return [raw[(h - 1 - i) * stride:(h - i) * stride] for i in range(h)]


def check_enlarger(picture):
    """Every written destination pixel against its source pixels A, B (one row further on in
    memory) and C (the next pixel in memory), as far as the sources are still visible: the even
    rows and columns are the source itself. Returns (problems, pixels checked that mix unequal
    sources), so a caller can tell a real test from one over a blank picture."""
    h2 = picture.size[1]
    rows = memory_rows(picture)
    last_even = h2 - 4  # the last copy of a source row still visible (source row H - 2)
    problems = []
    mixed = 0

    def uniform(row):
        return row.count(row[0]) == len(row)

    def compare(i, parity, expected, actual):
        if expected == actual:
            return
        n = next(n for n, (e, a) in enumerate(zip(expected, actual)) if e != a)
        column = 2 * n + (1 if parity == "odd" else 0)
        problems.append(f"enlarged memory row {i}, column {column}: {actual[n]}, the rule gives {expected[n]}")

    for i in range(0, last_even + 1):
        if len(problems) >= 5:
            break
        if i % 2 == 0:
            cur = rows[i]
            nxt = rows[i + 2] if i + 2 <= last_even else None
            if uniform(cur) and (nxt is None or (uniform(nxt) and nxt[0] == cur[0])):
                continue
            for k in range(3):
                a = cur[k::6]
                actual = list(cur[3 + k::6])
                c = list(a[1:]) + [nxt[k] if nxt is not None else None]
                if nxt is None:  # the last column's C lies in a row nobody can see
                    a, c, actual = a[:-1], c[:-1], actual[:-1]
                expected = [(3 * av + cv) >> 2 for av, cv in zip(a, c)]
                mixed += sum(1 for av, cv in zip(a, c) if av != cv)
                compare(i, "odd", expected, actual)
        else:
            above, cur, below_ = rows[i - 1], rows[i], rows[i + 1]
            if uniform(cur) and uniform(above) and uniform(below_) and above[0] == cur[0] == below_[0]:
                continue
            for k in range(3):
                a = above[k::6]
                b = below_[k::6]
                c = list(a[1:]) + [below_[k]]
                even_expected = [(3 * av + bv) >> 2 for av, bv in zip(a, b)]
                odd_expected = [(2 * av + bv + cv) >> 2 for av, bv, cv in zip(a, b, c)]
                mixed += sum(1 for av, bv in zip(a, b) if av != bv)
                compare(i, "even", even_expected, list(cur[k::6]))
                compare(i, "odd", odd_expected, list(cur[3 + k::6]))
    return problems, mixed


def _is_red(p):
    return p[0] >= 200 and p[1] <= 60 and p[2] <= 60


def read_glyph_cells(picture, top, cells):
    """The cell bitmaps of a line of glyph text: per cell 16 row bytes, bit k = column k."""
    pixels = picture.load()
    out = []
    for n in range(cells):
        rows = []
        for r in range(CELL_H):
            byte = 0
            for k in range(CELL_W):
                if _is_red(pixels[TEXT_LEFT + CELL_W * n + k, top + r]):
                    byte |= 1 << k
            rows.append(byte)
        out.append(rows)
    return out


def decode_line(picture, glyphs, top, cells, alphabet):
    """The text of a glyph line, a character per cell; "?" marks a cell that matches no glyph."""
    text = ""
    for cell in read_glyph_cells(picture, top, cells):
        match = next((ch for ch in alphabet if glyphs[ord(ch) - 48] == cell), None)
        text += match if match is not None else "\x00"
    return text


def red_outside(picture, boxes):
    """Red pixels outside the given (left, top, right, bottom) boxes."""
    w, h = picture.size
    count = 0
    for index, p in enumerate(picture.getdata()):
        if p[0] >= 200 and p[1] <= 60 and p[2] <= 60:
            x, y = index % w, index // w
            if not any(l <= x < r and t <= y < b for l, t, r, b in boxes):
                count += 1
    return count


STAMP_BOX = (TEXT_LEFT, STAMP_TOP, TEXT_LEFT + 19 * CELL_W, STAMP_TOP + CELL_H)
NOTICE_BOX = (TEXT_LEFT, NOTICE_TOP, TEXT_LEFT + 13 * CELL_W, NOTICE_TOP + CELL_H)


def read_time_stamp(picture, glyphs):
    """(seconds since the epoch of the stamp read from the picture, its text as painted, problems)."""
    text = decode_line(picture, glyphs, STAMP_TOP, 19, "0123456789:;<")
    shown = text.replace(";", "-").replace("<", " ").replace("\x00", "?")
    try:
        stamp = time.mktime(time.strptime(text, STAMP_FORMAT))
    except ValueError:
        return None, shown, [f"the time stamp reads {shown!r}, not a date and time"]
    return stamp, shown, []


def notice_shown(picture, glyphs):
    """Whether the timer notice's thirteen cells are painted, each its own glyph."""
    cells = read_glyph_cells(picture, NOTICE_TOP, len(TIMER_NOTICE))
    return all(cell == glyphs[ord(ch) - 48] for cell, ch in zip(cells, TIMER_NOTICE))


def notice_cells_blank(picture):
    return all(not any(rows) for rows in read_glyph_cells(picture, NOTICE_TOP, 13))
