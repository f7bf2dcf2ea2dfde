#!/usr/bin/python3
"""Says how two BMP pictures of the same size differ: bmp_diff.py A B

Prints whether the headers agree, how many pixels differ, the largest
difference in any channel and the box that holds every differing pixel, so a
person can tell a last-bit difference of the maths library from a wrong
picture."""
import struct
import sys


def main():
    a, b = (open(path, "rb").read() for path in sys.argv[1:3])
    offset = struct.unpack_from("<I", a, 10)[0]
    width, height = struct.unpack_from("<ii", a, 18)
    if len(a) != len(b) or a[:offset] != b[:offset]:
        print("the files differ in size or header (%d and %d bytes)" % (len(a), len(b)))
        return 1
    count, largest, box = 0, 0, None
    for i in range(offset, len(a), 4):
        pa, pb = a[i:i + 4], b[i:i + 4]
        if pa == pb:
            continue
        count += 1
        largest = max(largest, max(abs(x - y) for x, y in zip(pa, pb)))
        x, y = ((i - offset) // 4) % width, ((i - offset) // 4) // width
        box = (x, y, x, y) if box is None else (min(box[0], x), min(box[1], y),
                                               max(box[2], x), max(box[3], y))
    print("%d of %d pixels differ, by at most %d in a channel, within %s (bottom-up rows)" %
          (count, width * abs(height), largest, box))
    return 1 if count else 0


if __name__ == "__main__":
    sys.exit(main())
