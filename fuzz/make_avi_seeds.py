#!/usr/bin/python3
"""Makes the AVI finisher's fuzz seeds in fuzz/corpus-avi/ (or the folder given).

Real recordings by avimux, killed with SIGKILL while writing as the program's would be, each
cut again at a random place (a torn last chunk): Motion JPEG, H.264, MPEG-4 and HuffYUV, with
and without sound. Beside them one killed before its first picture, one finished by EOS, and
two with two RIFF parts: real chunks laid out as avimux lays them out past 1 GB (the first
part's sizes left as placeholders, its ix## and idx1 written, then RIFF 'AVIX'), one killed
in the AVIX part and one finished. Kept small: 160x120, a second or two.

    /usr/bin/python3 fuzz/make_avi_seeds.py [folder] [--seed N]
"""
import os
import random
import signal
import struct
import subprocess
import sys
import tempfile
import time

VIDEO = 'videotestsrc is-live=true pattern=ball ! video/x-raw,width=160,height=120,framerate=15/1'
SOUND = 'audiotestsrc is-live=true ! audioconvert ! lamemp3enc bitrate=32'
CODECS = {
    'mjpeg': 'jpegenc quality=40',
    'h264': 'x264enc key-int-max=8 speed-preset=ultrafast tune=zerolatency',
    'mpeg4': 'avenc_mpeg4',
    'huffyuv': 'avenc_huffyuv',
}


def le32(b, at):
    return struct.unpack_from('<I', b, at)[0]


def chunks_of(data, begin, end):
    """(offset, id, size) of the chunks one after another in data[begin:end]."""
    out, at = [], begin
    while at + 8 <= end:
        cid, size = data[at:at + 4], le32(data, at + 4)
        out.append((at, cid, size))
        at += 8 + size + (size & 1)
    return out


def stream_chunks(data):
    """The stream chunks of a killed avimux file: its movi list's size is a placeholder."""
    movi = data.find(b'LISTx\x00\x00\x00movi'.replace(b'x\x00\x00\x00', b'\x04\x00\x00\x00'))
    assert movi > 0, 'no placeholder movi list'
    whole = [c for c in chunks_of(data, movi + 12, len(data)) if c[0] + 8 + c[2] <= len(data)]
    return data[:movi], [(cid, data[at + 8:at + 8 + size]) for at, cid, size in whole if cid[2:] in (b'db', b'dc', b'wb')]


def record_killed(path, codec, sound, least, rng):
    """gst-launch writing a recording, killed once the file holds `least` bytes and a little more."""
    pipeline = f'{VIDEO} ! {CODECS[codec]} ! queue ! avimux name=mux ! filesink buffer-mode=2 location={path}'
    if sound:
        pipeline += f' {SOUND} ! queue ! mux.'
    if os.path.exists(path):
        os.remove(path)
    proc = subprocess.Popen(['gst-launch-1.0', '-q'] + pipeline.split(), stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    deadline = time.monotonic() + 30
    while time.monotonic() < deadline:
        if os.path.exists(path) and os.path.getsize(path) >= least:
            with open(path, 'rb') as f:
                written = f.read()
            # Some encoders hold their first pictures back while the sound runs on.
            if written.count(b'00db') + written.count(b'00dc') >= 6:
                break
        time.sleep(0.02)
    time.sleep(rng.uniform(0.0, 0.4))
    proc.send_signal(signal.SIGKILL)
    proc.wait()
    with open(path, 'rb') as f:
        return f.read()


def record_finished(path, codec, sound, frames):
    pipeline = (f'{VIDEO.replace("is-live=true", f"num-buffers={frames}")} ! {CODECS[codec]} ! '
                f'avimux name=mux ! filesink buffer-mode=2 location={path}')
    if sound:
        pipeline += f' {SOUND.replace("is-live=true", f"num-buffers={frames * 2 // 3}")} ! mux.'
    subprocess.run(['gst-launch-1.0', '-q', '-e'] + pipeline.split(), check=True, stdout=subprocess.DEVNULL)
    with open(path, 'rb') as f:
        return f.read()


def as_killed(finished):
    """A finished recording put back as a kill leaves it: avimux's first header (its sizes and
    counts placeholders), the chunks after it, no index."""
    out = bytearray(finished)
    movi = out.find(b'movi') - 8
    struct.pack_into('<I', out, 4, movi + 12 - 8)
    struct.pack_into('<I', out, movi + 4, 4)
    avih = out.find(b'avih')
    struct.pack_into('<III', out, avih + 8 + 4, 10000000, 0, 0)  # max bytes a second, flags, frames
    struct.pack_into('<I', out, avih + 8 + 16, 0)
    at = 0
    while (at := out.find(b'strh', at + 1, movi)) > 0:
        struct.pack_into('<II', out, at + 8 + 32, 0, 0)  # length, suggested buffer size
    struct.pack_into('<I', out, out.find(b'dmlh') + 8, 0)
    ends = [out.find(name, movi) for name in (b'idx1', b'ix00', b'ix01')]
    return bytes(out[:min(e for e in ends if e > 0)])


def riff_chunk(cid, body):
    return cid + struct.pack('<I', len(body)) + body + (b'\x00' if len(body) & 1 else b'')


def standard_index(cid, base, entries):
    """ix## for one stream of one part: entries are (data offset, size, key frame)."""
    body = struct.pack('<HBBI4sQI', 2, 0, 1, len(entries), cid, base, 0)
    for at, size, key in entries:
        body += struct.pack('<II', at - base, size | (0 if key else 0x80000000))
    return riff_chunk(b'ix' + cid[:2], body)


def two_parts(header, stream, per_part, finished):
    """A recording past avimux's part size, the part size lowered to `per_part` pictures."""
    # The header as avimux writes it at the start: its JUNK places are where indx goes.
    out = bytearray(header) + b'LIST' + struct.pack('<I', 4) + b'movi'
    ids = sorted({cid for cid, _ in stream})
    first, rest, pictures = [], [], 0
    for cid, body in stream:
        if cid[2:] in (b'db', b'dc'):
            pictures += 1
        (first if pictures <= per_part else rest).append((cid, body))
    parts = [first, rest]
    layout = []  # per part: RIFF offset, movi list offset, movi list end
    super_entries = {cid: [] for cid in ids}
    for number, chunks in enumerate(parts):
        if number == 0:
            riff_at, movi_at = 0, len(header)
        else:
            riff_at = len(out)
            movi_at = riff_at + 12
            out += b'RIFF' + struct.pack('<I', 12) + b'AVIX' + b'LIST' + struct.pack('<I', 0) + b'movi'
        placed = []
        for cid, body in chunks:
            key = cid[2:] == b'wb' or body[:2] == b'\xff\xd8' or not any(p[0] == cid for p in placed)
            placed.append((cid, len(out), len(body), key))
            out += riff_chunk(cid, body)
        if not finished and number == len(parts) - 1:
            break
        for cid in ids:
            entries = [(at + 8, size, key) for c, at, size, key in placed if c == cid]
            ix = standard_index(cid, riff_at, entries)
            super_entries[cid].append((len(out), len(ix), len(entries)))
            out += ix
        layout.append((riff_at, movi_at, len(out)))
        if number == 0:
            idx1 = b''.join(cid + struct.pack('<III', 0x10 if key else 0, at, size) for cid, at, size, key in placed)
            out += riff_chunk(b'idx1', idx1)
    if not finished:
        return bytes(out)
    # Finished as avimux finishes: every size set, the super indexes in the JUNK places.
    ends = [layout[1][0], len(out)]
    for (riff_at, movi_at, movi_end), end in zip(layout, ends):
        struct.pack_into('<I', out, riff_at + 4, end - riff_at - 8)
        struct.pack_into('<I', out, movi_at + 4, movi_end - movi_at - 8)
    is_picture = lambda cid: cid[2:] in (b'db', b'dc')
    total = sum(1 for part in parts for cid, _ in part if is_picture(cid))
    struct.pack_into('<I', out, out.find(b'avih') + 8 + 16, sum(1 for cid, _ in first if is_picture(cid)))
    struct.pack_into('<I', out, out.find(b'dmlh') + 8, total)
    at = 0
    for number in range(le32(out, out.find(b'avih') + 8 + 24)):
        strh = out.find(b'strh', at)
        junk = out.find(b'JUNK', strh)
        cid = next(c for c in ids if c[:2] == b'%02d' % number)
        size = le32(out, junk + 4)
        body = struct.pack('<HBBI4sIII', 4, 0, 0, len(super_entries[cid]), cid, 0, 0, 0)
        for entry in super_entries[cid]:
            body += struct.pack('<QII', *entry)
        out[junk:junk + 8 + size] = b'indx' + struct.pack('<I', size) + body.ljust(size, b'\x00')
        if out[strh + 8:strh + 12] == b'vids':
            struct.pack_into('<I', out, strh + 8 + 32, total)
        at = junk
    return bytes(out)


def main():
    args = [a for a in sys.argv[1:] if not a.startswith('--seed')]
    seed = next((int(a.split('=')[1]) for a in sys.argv[1:] if a.startswith('--seed=')), 22)
    folder = args[0] if args else os.path.join(os.path.dirname(os.path.abspath(__file__)), 'corpus-avi')
    os.makedirs(folder, exist_ok=True)
    rng = random.Random(seed)
    made = {}
    with tempfile.TemporaryDirectory() as tmp:
        for codec in CODECS:
            for sound in (False, True):
                if codec == 'huffyuv' and sound:
                    continue
                least = 150000 if codec == 'huffyuv' else 20000
                if codec == 'mpeg4' and sound:
                    # avimux holds MPEG-4 pictures back while live sound runs on (a kill leaves
                    # only sound): this one is recorded whole and put back as a kill leaves it.
                    data = as_killed(record_finished(os.path.join(tmp, 'rec.avi'), codec, sound, 30))
                else:
                    data = record_killed(os.path.join(tmp, 'rec.avi'), codec, sound, least, rng)
                # The kill left a write boundary; cut again inside the last chunks as a power cut may.
                cut = rng.randrange(len(data) * 3 // 4, len(data))
                made[f'killed_{codec}{"_sound" if sound else ""}.avi'] = data[:cut]
                if codec == 'mjpeg' and sound:
                    header, stream = stream_chunks(data)
                    first_picture = data.find(b'00db', len(header))
                    made['killed_before_a_picture_sound.avi'] = data[:first_picture]
                    made['two_parts_killed_sound.avi'] = two_parts(header, stream, 8, finished=False)[:-37]
                    made['two_parts_finished_sound.avi'] = two_parts(header, stream, 8, finished=True)
        made['finished_mjpeg_sound.avi'] = record_finished(os.path.join(tmp, 'fin.avi'), 'mjpeg', True, 8)
    # What no writer makes, for the walks' bounds: a header nesting LIST strl 20000 deep, and
    # a movi list of 30000 empty sound chunks around the recording's pictures.
    killed = made['killed_mjpeg_sound.avi']
    header, stream = stream_chunks(killed)
    depth = 20000
    nested = b''.join(b'LIST' + struct.pack('<I', 4 + 12 * (depth - 1 - i)) + b'strl' for i in range(depth))
    hdrl = header.find(b'hdrl') - 8
    deep = bytearray(header[:hdrl + 12] + nested + header[hdrl + 12:])
    struct.pack_into('<I', deep, hdrl + 4, le32(deep, hdrl + 4) + len(nested))
    struct.pack_into('<I', deep, 4, le32(deep, 4) + len(nested))
    made['deep_strl_nesting.avi'] = bytes(deep) + killed[len(header):]
    tiny = b''.join(riff_chunk(cid, body) if n % 100 == 0 else b'01wb\x00\x00\x00\x00'
                    for n, (cid, body) in enumerate(stream[i % len(stream)] for i in range(30000)))
    made['tiny_chunks_sound.avi'] = header + b'LIST' + struct.pack('<I', 4) + b'movi' + tiny
    for name, data in sorted(made.items()):
        with open(os.path.join(folder, name), 'wb') as f:
            f.write(data)
        print(f'{name}: {len(data)} bytes')


if __name__ == '__main__':
    main()
