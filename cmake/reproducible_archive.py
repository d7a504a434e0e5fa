"""Rewrites a .tar.gz, .zip or .deb that CPack made so that it depends on
nothing but its files: entries sorted by name, owner root (0), modes 755 for
folders and programs and 644 for the rest, every time the given one, no
builder's user or group, gzip without a name or time. Of a .deb only the
outer ar headers are rewritten (CPack makes the tar members inside it so).

    python3 reproducible_archive.py ARCHIVE EPOCH
"""

import gzip
import io
import sys
import tarfile
import time
import zipfile


def mode_of(is_dir, mode):
    return 0o755 if is_dir or mode & 0o111 else 0o644


def tar_gz(path, epoch):
    with tarfile.open(path, "r:gz") as old:
        members = sorted(old.getmembers(), key=lambda m: m.name)
        contents = {m.name: old.extractfile(m).read() for m in members if m.isfile()}
    data = io.BytesIO()
    with tarfile.open(fileobj=data, mode="w", format=tarfile.GNU_FORMAT) as new:
        for m in members:
            m.uid = m.gid = 0
            m.uname = m.gname = "root"
            m.mtime = epoch
            m.mode = mode_of(m.isdir(), m.mode)
            new.addfile(m, io.BytesIO(contents[m.name]) if m.isfile() else None)
    with open(path, "wb") as f, gzip.GzipFile(filename="", mode="wb", fileobj=f, compresslevel=9, mtime=0) as z:
        z.write(data.getvalue())


def zip_file(path, epoch):
    with zipfile.ZipFile(path) as old:
        entries = [(info, old.read(info)) for info in sorted(old.infolist(), key=lambda i: i.filename)]
    stamp = time.gmtime(max(epoch, 315532800))[:6]  # a zip's times start in 1980
    with zipfile.ZipFile(path, "w") as new:
        for info, content in entries:
            entry = zipfile.ZipInfo(info.filename, stamp)
            entry.create_system = 3  # the modes are Unix ones
            entry.external_attr = (mode_of(info.is_dir(), info.external_attr >> 16)
                                   | (0o040000 if info.is_dir() else 0o100000)) << 16
            entry.compress_type = zipfile.ZIP_STORED if info.is_dir() else zipfile.ZIP_DEFLATED
            new.writestr(entry, content, compresslevel=9)


def deb(path, epoch):
    data = open(path, "rb").read()
    magic = b"!<arch>\n"
    if not data.startswith(magic):
        sys.exit(f"{path}: not an ar archive")
    out, at = bytearray(magic), len(magic)
    while at < len(data):
        header = data[at:at + 60]
        size = int(header[48:58])
        out += header[:16] + b"%-12d%-6d%-6d%-8o" % (epoch, 0, 0, 0o100644) + header[48:60]
        body = data[at + 60:at + 60 + size + (size & 1)]
        out += body
        at += 60 + len(body)
    open(path, "wb").write(out)


def main():
    path, epoch = sys.argv[1], int(sys.argv[2])
    if path.endswith(".tar.gz"):
        tar_gz(path, epoch)
    elif path.endswith(".zip"):
        zip_file(path, epoch)
    elif path.endswith(".deb"):
        deb(path, epoch)


if __name__ == "__main__":
    main()
