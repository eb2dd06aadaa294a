#!/usr/bin/env python3
"""Writes the seed inputs of the table stream fuzz target into corpus/.

Each seed is a small, well-formed stream of one version, so that the fuzzer
starts from every value form instead of having to discover the layout.
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "corpus")


def header(version):
    return b"" if version is None else b"Ver" + struct.pack("<d", version)


def descriptors(descs):
    out = struct.pack("<i", len(descs))
    for name, kind, size in descs:
        raw = name.encode("cp1252") + b"\0"
        out += struct.pack("<IHH", size, kind, len(raw)) + raw
    return out


def fixed(version, data):
    return (b"\x01" if version is not None else b"") + data


def string(version, text, wide=False):
    if wide:
        data = text.encode("utf-16-le")
        if version is not None and version >= 1.85:
            return b"\x01" + struct.pack("<I", len(text)) + data
        return struct.pack("<i", len(text) + 1) + b"\0" + data + b"\0\0"
    data = text.encode("cp1252")
    if version is not None and version >= 1.85:
        return b"\x01" + struct.pack("<I", len(data)) + data
    return struct.pack("<i", len(data) + 1) + data + b"\0"


def blob(data):
    return struct.pack("<I", len(data)) + data


def company_list(version):
    out = header(version) + descriptors([("CompanyName", 1, 50), ("CompanyColour", 3, 4),
                                         ("ComputerName", 1, 50), ("DatabasePath", 1, 255)])
    for name, colour, host, path in [("Beta", 255, "fbserver", "C:\\Data\\BETA.FDB"),
                                     ("Alpha \u20ac", 0, "", "https://server:8080/db/acme.fdb")]:
        out += string(version, name) + fixed(version, struct.pack("<i", colour))
        out += string(version, host) + string(version, path)
    return out


def every_kind(version):
    kinds = [("S", 1, 20), ("I16", 2, 2), ("I32", 3, 4), ("U16", 4, 2), ("B", 5, 2),
             ("F", 6, 8), ("Cur", 7, 8), ("Bcd", 8, 34), ("D", 9, 4), ("T", 10, 4),
             ("DT", 11, 8), ("Auto", 12, 4), ("Blob", 13, 0), ("Memo", 14, 0),
             ("Gr", 15, 0), ("Fmt", 16, 0), ("Ole", 17, 0), ("Db", 18, 0), ("Typed", 19, 0),
             ("W", 20, 10), ("I64", 21, 8), ("G", 22, 38), ("TS", 23, 16), ("FBcd", 24, 34),
             ("WMemo", 25, 0), ("U32", 26, 4), ("I8", 27, 1), ("U8", 28, 1), ("X", 29, 10)]
    out = header(version) + descriptors(kinds)
    bcd = bytes([5, 0x82, 0x12, 0x34, 0x50]) + bytes(29)
    values = [
        string(version, "caf\u00e9"), fixed(version, struct.pack("<h", -2)),
        fixed(version, struct.pack("<i", 7)), fixed(version, struct.pack("<H", 9)),
        fixed(version, struct.pack("<H", 1)), fixed(version, struct.pack("<d", 2.5)),
        fixed(version, struct.pack("<d", 1.25)), fixed(version, bcd),
        fixed(version, struct.pack("<i", 730120)), fixed(version, struct.pack("<i", 3600000)),
        fixed(version, struct.pack("<d", 730120 * 86400000.0)), fixed(version, struct.pack("<i", 1)),
        blob(b"PK\x03\x04"), blob("m\u20ac".encode("cp1252")), blob(b"GIF"), blob(b"{\\rtf}"),
        blob(b""), blob(b"x"), blob(b"typed"), string(version, "\u0436\u044b", wide=True),
        fixed(version, struct.pack("<q", 1 << 40)), string(version, "{0123-4567}"),
        fixed(version, struct.pack("<hHHHHHI", 2021, 6, 15, 13, 45, 30, 250)),
        fixed(version, bcd), blob("w\u0436".encode("utf-16-le")),
        fixed(version, struct.pack("<I", 0xFFFFFFFF)), fixed(version, b"\xff"),
        fixed(version, b"\x80"), fixed(version, struct.pack("<QH", 0xC000000000000000, 16383)),
    ]
    return out + b"".join(values)


def report_set():
    out = header(1.91) + descriptors([("OUTPUTNAME", 1, 60), ("OUTPUTLEVEL", 1, 20),
                                      ("OUTPUTTYPE", 3, 4), ("LAYOUTSTORAGE", 13, 0)])
    for name, level, kind in [("Invoice", "System", 0), ("Quote", "system", 1)]:
        out += string(1.91, name) + string(1.91, level) + fixed(1.91, struct.pack("<i", kind))
        out += blob(b"layout of " + name.encode())
    return out


def empty_fields(count, record_bytes):
    """Thousands of empty values over a few bytes of records: a reader that lets
    each record take one byte builds rows of hundreds of megabytes from this."""
    out = struct.pack("<i", count + 1)
    out += struct.pack("<IHH", 0, 3, 0) * count
    out += struct.pack("<IHH", 1, 28, 0)
    return out + b"x" * record_bytes


def main():
    os.makedirs(OUT, exist_ok=True)
    seeds = {
        "seed-company-list-v0": company_list(None),
        "seed-company-list-v1": company_list(1.0),
        "seed-company-list-v1.91": company_list(1.91),
        "seed-every-kind-v0": every_kind(None),
        "seed-every-kind-v1.5": every_kind(1.5),
        "seed-every-kind-v1.91": every_kind(1.91),
        "seed-report-set-v1.91": report_set(),
    }
    seeds["seed-cut-inside-record"] = seeds["seed-every-kind-v1.91"][:-7]
    seeds["seed-name-length-256"] = header(1.91) + struct.pack("<iIHH", 1, 4, 3, 256) + b"n" * 256
    seeds["regress-empty-fields"] = empty_fields(3000, 6000)
    for name, data in seeds.items():
        with open(os.path.join(OUT, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
