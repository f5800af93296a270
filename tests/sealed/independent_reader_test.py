#!/usr/bin/python3
"""The independent reader (independent_reader.py, written from docs/sealed-format.md) opens a
vault that the engine made and gets back every file, folder, size and time; a wrong password and
a changed byte are refused.

    independent_reader_test.py MAKER   (MAKER: a program taking VAULT FOLDER, password on stdin,
                                       printing the PUK code)
"""
import os
import random
import sqlite3
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
READER = os.path.join(HERE, "independent_reader.py")


def build_tree(root):
    rng = random.Random(23)
    files = {
        "empty": 0, "one": 1, "chunk": 65536, "chunk+1": 65537, "several": 3 * 65536 + 77,
        "docs/nested/deep.bin": 70000, "docs/a note.txt": 300, "ünïcödé ✓.txt": 12,
    }
    for name, size in files.items():
        path = os.path.join(root, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as out:
            out.write(bytes(rng.getrandbits(8) for _ in range(size)))
        os.utime(path, (1_600_000_000 + size, 1_600_000_000 + size))
    os.makedirs(os.path.join(root, "empty folder"))
    return files


def read_back(vault, password, outdir, puk=None):
    command = [sys.executable, READER, vault, outdir, "--min-ops", "2", "--min-mem", "16384"]
    if puk:
        command += ["--puk", puk]
    return subprocess.run(command, input=password + b"\n", capture_output=True)


def main():
    maker = sys.argv[1]
    with tempfile.TemporaryDirectory() as work:
        source, out = os.path.join(work, "source"), os.path.join(work, "out")
        os.makedirs(source)
        files = build_tree(source)
        vault = os.path.join(work, "v.vlt")
        made = subprocess.run([maker, vault, source], input=b"pass word\n", capture_output=True,
                              check=True)
        puk = made.stdout.decode().strip()

        result = read_back(vault, b"pass word", out, puk)
        assert result.returncode == 0, result.stderr.decode()
        listing = result.stdout.decode().splitlines()
        for name, size in files.items():
            with open(os.path.join(source, name), "rb") as a, open(os.path.join(out, name), "rb") as b:
                assert a.read() == b.read(), name
            assert "file\t/%s\t%d\t%d" % (name, size, 1_600_000_000 + size) in listing, name
        assert os.path.isdir(os.path.join(out, "empty folder"))
        assert "folder\t/docs/nested\t0" in "\n".join(listing)

        assert read_back(vault, b"pass Word", os.path.join(work, "o2")).returncode == 2
        wrong_puk = "0" * 32
        assert read_back(vault, b"pass word", os.path.join(work, "o3"), wrong_puk).returncode == 11

        db = sqlite3.connect(vault)
        row_id, sealed = db.execute("SELECT id, sealed FROM chunk WHERE idx = 1").fetchone()
        sealed = bytearray(sealed)
        sealed[100] ^= 0x10
        db.execute("UPDATE chunk SET sealed = ? WHERE id = ?", (bytes(sealed), row_id))
        db.commit()
        db.close()
        assert read_back(vault, b"pass word", os.path.join(work, "o4")).returncode == 11
    print("independent reader: every file read back")
    return 0


if __name__ == "__main__":
    sys.exit(main())
