#!/usr/bin/python3
"""An independent reader of sealed vaults, written from docs/sealed-format.md alone.

It shares no code with the engine: SQLite through Python's sqlite3, the cryptography through
PyNaCl (libsodium's Python binding). It opens a vault read-only, derives the keys from the
password, checks and decrypts every entry and chunk, and writes every file below an output folder.

    independent_reader.py VAULT OUTDIR [--min-ops N --min-mem BYTES]   (password on stdin)
"""
import argparse
import os
import sqlite3
import struct
import sys

import nacl.bindings as sodium
import nacl.encoding
import nacl.hash

APPLICATION_ID = 0x5453564C
FORMAT_VERSION = 1
CHUNK = 65536
NONCE = 24


class Damaged(Exception):
    pass


def blake2b_256(key, message):
    return nacl.hash.blake2b(message, digest_size=32, key=key, encoder=nacl.encoding.RawEncoder)


def open_sealed(key, sealed, ad):
    if len(sealed) < NONCE + 16:
        raise Damaged("a sealed value is too short")
    try:
        return sodium.crypto_aead_xchacha20poly1305_ietf_decrypt(
            bytes(sealed[NONCE:]), bytes(ad), bytes(sealed[:NONCE]), key)
    except Exception as error:  # nacl.exceptions.CryptoError
        raise Damaged("a sealed value does not authenticate") from error


def u64(v):
    return struct.pack("<Q", v)


def i64(v):
    return struct.pack("<q", v)


class Vault:
    def __init__(self, path, password, min_ops=3, min_mem=256 << 20):
        self.db = sqlite3.connect("file:%s?mode=ro" % path, uri=True)
        self.db.text_factory = bytes
        app, = self.db.execute("PRAGMA application_id").fetchone()
        version, = self.db.execute("PRAGMA user_version").fetchone()
        if app != APPLICATION_ID:
            raise Damaged("not a sealed vault")
        if version != FORMAT_VERSION:
            raise Damaged("format version %d" % version)
        (self.vault_id, self.blocked, ops, mem, salt, password_wrap, puk_wrap) = self.db.execute(
            "SELECT vault_id, blocked, kdf_ops, kdf_mem, password_salt, password_wrap, puk_wrap "
            "FROM vault WHERE singleton=1").fetchone()
        if ops < min_ops or mem < min_mem:
            raise Damaged("password parameters below the floor")
        password_key = sodium.crypto_pwhash_alg(32, password, salt, ops, mem,
                                                sodium.crypto_pwhash_ALG_ARGON2ID13)
        ad = b"tessarel/sealed/v1/wrap-password" + self.vault_id + u64(ops) + u64(mem) + salt
        try:
            master = open_sealed(password_key, password_wrap, ad)
        except Damaged:
            raise PermissionError("wrong password")
        if len(master) != 32:
            raise Damaged("master key")
        self.content_key = blake2b_256(master, b"tessarel/sealed/v1/content")
        self.name_key = blake2b_256(master, b"tessarel/sealed/v1/name")
        self.puk_wrap = puk_wrap
        self.master = master

    def check_puk(self, puk_text):
        digits = "".join(c for c in puk_text if c not in "- ")
        puk = bytes.fromhex(digits)
        key = blake2b_256(puk, b"tessarel/sealed/v1/puk" + self.vault_id)
        return open_sealed(key, self.puk_wrap, b"tessarel/sealed/v1/wrap-puk" + self.vault_id) \
            == self.master

    def entries(self):
        """{id: (parent, type, time, size, version, name)} of every entry, each authenticated."""
        out = {}
        for entry_id, parent, name_tag, sealed in self.db.execute(
                "SELECT id, parent, name_tag, sealed FROM entry"):
            ad = b"tessarel/sealed/v1/entry" + self.vault_id + i64(entry_id) + i64(parent)
            record = open_sealed(self.content_key, sealed, ad)
            if len(record) < 34:
                raise Damaged("entry %d is too short" % entry_id)
            kind = record[0]
            time, size = struct.unpack("<qq", record[1:17])
            version, name = record[17:33], record[33:]
            if blake2b_256(self.name_key, i64(parent) + name) != name_tag:
                raise Damaged("entry %d: name tag" % entry_id)
            if kind not in (1, 2):
                raise Damaged("entry %d: type" % entry_id)
            out[entry_id] = (parent, kind, time, size, version, name)
        return out

    def path_of(self, entries, entry_id):
        parts = []
        while entry_id != 0:
            parent, _, _, _, _, name = entries[entry_id]
            parts.append(name)
            entry_id = parent
            if len(parts) > len(entries):
                raise Damaged("the folder tree loops")
        return b"/" + b"/".join(reversed(parts))

    def contents(self, entry_id, size, version):
        count = (size + CHUNK - 1) // CHUNK
        rows = self.db.execute("SELECT idx, sealed FROM chunk WHERE entry=? ORDER BY idx",
                               (entry_id,)).fetchall()
        if [idx for idx, _ in rows] != list(range(count)):
            raise Damaged("entry %d has the wrong chunks" % entry_id)
        for idx, sealed in rows:
            last = 1 if idx == count - 1 else 0
            ad = (b"tessarel/sealed/v1/chunk" + self.vault_id + i64(entry_id) + version +
                  u64(idx) + bytes([last]))
            plain = open_sealed(self.content_key, sealed, ad)
            if len(plain) != min(CHUNK, size - idx * CHUNK):
                raise Damaged("entry %d chunk %d has the wrong length" % (entry_id, idx))
            yield plain


def extract_all(vault, outdir):
    """Writes every folder and file below outdir; returns [(path, type, size, time)]."""
    entries = vault.entries()
    listing = []
    for entry_id in sorted(entries):
        parent, kind, time, size, version, name = entries[entry_id]
        path = vault.path_of(entries, entry_id)
        target = os.path.join(os.fsencode(outdir), path.lstrip(b"/"))
        if kind == 2:
            os.makedirs(target, exist_ok=True)
        else:
            os.makedirs(os.path.dirname(target), exist_ok=True)
            with open(target, "wb") as out:
                for piece in vault.contents(entry_id, size, version):
                    out.write(piece)
        listing.append((path.decode("utf-8", "replace"), "folder" if kind == 2 else "file",
                        size, time))
    return sorted(listing)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("vault")
    parser.add_argument("outdir")
    parser.add_argument("--min-ops", type=int, default=3)
    parser.add_argument("--min-mem", type=int, default=256 << 20)
    parser.add_argument("--puk", help="also check that this PUK code opens the vault")
    args = parser.parse_args()
    password = sys.stdin.buffer.readline().rstrip(b"\n")
    try:
        vault = Vault(args.vault, password, args.min_ops, args.min_mem)
        if args.puk and not vault.check_puk(args.puk):
            raise Damaged("the PUK code does not open the vault")
        for path, kind, size, time in extract_all(vault, args.outdir):
            print("%s\t%s\t%d\t%d" % (kind, path, size, time))
    except PermissionError as error:
        print(error, file=sys.stderr)
        return 2
    except Damaged as error:
        print("damaged:", error, file=sys.stderr)
        return 11
    return 0


if __name__ == "__main__":
    sys.exit(main())
