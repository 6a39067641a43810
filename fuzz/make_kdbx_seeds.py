#!/usr/bin/env python3
"""Writes the sealed-mode seeds of fuzz_kdbx from the KeePass fixtures.

Each AES-KDF fixture (AES or ChaCha20 cipher) is opened with the fixtures'
password; its payload becomes a seed for the modes of fuzz/kdbx.cpp: the
KDBX payload (inner header and XML; a KDBX 3.1 file's inner stream is
written as an inner header) under a few cipher, gzip and key derivation
choices, and the KeePass 1 records under both ciphers.
    python3 fuzz/make_kdbx_seeds.py core/tests/fixtures/kdbx fuzz/seeds/kdbx
"""
import gzip
import hashlib
import os
import struct
import sys

from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes

PASSWORD = b"fixture password"

# The flag byte of fuzz/kdbx.cpp.
KDBX4, KDBX3, KDB = 0, 1, 2
GZIP = 1 << 2
AES, CHACHA20, TWOFISH = 0 << 3, 1 << 3, 2 << 3
AES_KDF, ARGON2D, ARGON2ID = 0 << 5, 1 << 5, 2 << 5
BLOCKS = 1 << 7
HEADER = 3 | 1 << 2  # a whole file whose KDBX 4 header checksum is set

AES_UUID = bytes.fromhex("31c1f2e6bf714350be5805216afc5aff")
CHACHA_UUID = bytes.fromhex("d6038a2b8b6f4cb5a524339a31dbb59a")
AES_KDF_UUID = bytes.fromhex("c9d9f39a628a4460bf740d08c18a4fea")


def aes_kdf(key, seed, rounds):
    enc = Cipher(algorithms.AES(seed), modes.ECB()).encryptor()
    block = key
    for _ in range(rounds):
        block = enc.update(block)
    return hashlib.sha256(block).digest()


def decrypt(cipher, key, iv, data):
    if cipher == CHACHA_UUID:
        dec = Cipher(algorithms.ChaCha20(key, b"\0\0\0\0" + iv), None).decryptor()
        return dec.update(data)
    if cipher != AES_UUID:
        return None
    plain = Cipher(algorithms.AES(key), modes.CBC(iv)).decryptor().update(data)
    return plain[: -plain[-1]]


def header(data, size_len):
    fields, at = {}, 12
    while True:
        fid = data[at]
        size = int.from_bytes(data[at + 1 : at + 1 + size_len], "little")
        value = data[at + 1 + size_len : at + 1 + size_len + size]
        at += 1 + size_len + size
        if fid == 0:
            return fields, at
        fields[fid] = value


def variant_dict(b):
    out, at = {}, 2
    while b[at] != 0:
        klen = int.from_bytes(b[at + 1 : at + 5], "little")
        key = b[at + 5 : at + 5 + klen].decode()
        at += 5 + klen
        vlen = int.from_bytes(b[at : at + 4], "little")
        out[key] = b[at + 4 : at + 4 + vlen]
        at += 4 + vlen
    return out


def composite():
    return hashlib.sha256(hashlib.sha256(PASSWORD).digest()).digest()


def joined_blocks(data, at, before_size):
    """The data of the blocks from `at` on, each `before_size` bytes and a
    32-bit size before its data, up to the empty one."""
    body = b""
    while True:
        size = int.from_bytes(data[at + before_size : at + before_size + 4], "little")
        body += data[at + before_size + 4 : at + before_size + 4 + size]
        at += before_size + 4 + size
        if size == 0:
            return body


def kdbx4_payload(data):
    fields, end = header(data, 4)
    kdf = variant_dict(fields[11])
    if kdf["$UUID"] != AES_KDF_UUID:
        return None
    transformed = aes_kdf(composite(), kdf["S"], int.from_bytes(kdf["R"], "little"))
    body = joined_blocks(data, end + 64, 32)
    plain = decrypt(fields[2], hashlib.sha256(fields[4] + transformed).digest(), fields[7], body)
    if plain is None:
        return None
    return gzip.decompress(plain) if fields[3][0] == 1 else plain


def inner_field(fid, value):
    return bytes([fid]) + struct.pack("<I", len(value)) + value


def kdbx3_payload(data):
    fields, end = header(data, 2)
    rounds = int.from_bytes(fields[6], "little")
    transformed = aes_kdf(composite(), fields[5], rounds)
    plain = decrypt(fields[2], hashlib.sha256(fields[4] + transformed).digest(), fields[7], data[end:])
    if plain is None:
        return None
    body = joined_blocks(plain, 32, 36)
    xml = gzip.decompress(body) if fields[3][0] == 1 else body
    # The inner stream as a KDBX 4 inner header names it.
    return inner_field(1, fields[10]) + inner_field(2, fields[8]) + inner_field(0, b"") + xml


def kdb_payload(data):
    flags, = struct.unpack_from("<I", data, 8)
    if not flags & 2:
        return None
    groups, entries = struct.unpack_from("<II", data, 48)
    rounds, = struct.unpack_from("<I", data, 120)
    transformed = aes_kdf(hashlib.sha256(PASSWORD).digest(), data[88:120], rounds)
    key = hashlib.sha256(data[16:32] + transformed).digest()
    plain = Cipher(algorithms.AES(key), modes.CBC(data[32:48])).decryptor().update(data[124:])
    return struct.pack("<HH", groups, entries) + plain[: -plain[-1]]


def own_export():
    """A database as the KeePass export writes one, with an entry of each kind
    the import reads back, one-time codes in each plug-in's fields, a passkey,
    protected values, both time forms and a recycle bin."""
    from base64 import b64encode
    from cryptography.hazmat.primitives import serialization
    from cryptography.hazmat.primitives.asymmetric import ec

    stream_key = bytes(range(64))
    h = hashlib.sha512(stream_key).digest()
    keystream = Cipher(algorithms.ChaCha20(h[:32], b"\0\0\0\0" + h[32:44]), None).encryptor()

    def text(s):
        return s.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")

    def field(key, value, protect=False):
        if protect:
            sealed = keystream.update(value.encode())
            return f"<String><Key>{text(key)}</Key><Value Protected=\"True\">{b64encode(sealed).decode()}</Value></String>"
        return f"<String><Key>{text(key)}</Key><Value>{text(value)}</Value></String>"

    uuid = iter(b64encode(bytes([i]) * 16).decode() for i in range(1, 200))

    def entry(fields, tags="", modified="2024-05-06T07:08:09Z"):
        body = "".join(field(*f) for f in fields)
        return (f"<Entry><UUID>{next(uuid)}</UUID><Tags>{tags}</Tags><Times><LastModificationTime>{modified}"
                f"</LastModificationTime></Times>{body}<History><Entry><UUID>{next(uuid)}</UUID>"
                f"{field('Title', 'old')}</Entry></History></Entry>")

    pem = ec.derive_private_key(0x5eed, ec.SECP256R1()).private_bytes(
        serialization.Encoding.PEM, serialization.PrivateFormat.PKCS8, serialization.NoEncryption()).decode()
    bin_uuid = next(uuid)
    work = "".join([
        entry([("Title", "login"), ("UserName", "erin"), ("Password", "pw one", True), ("URL", "https://a.example/x"),
               ("Notes", "notes"), ("otp", "otpauth://totp/a?secret=JBSWY3DPEHPK3PXP"), ("Custom", "c1"),
               ("Hidden", "h1", True), ("tambrel-kind", "password"), ("Sign in with", "google")],
              "a; b,c", "AAAAAAAAAAA="),
        entry([("Title", "identity"), ("tambrel-kind", "identity"), ("First name", "Ada"), ("Last name", "L"),
               ("Email", "ada@example.com"), ("Birthday", "1990-01-02"), ("Country", "GB")]),
        entry([("Title", "card"), ("tambrel-kind", "card"), ("Password", "4111111111111111", True),
               ("Cardholder", "Ada"), ("Expiry", "12/2030"), ("Security code", "123", True), ("PIN", "0000", True)]),
        entry([("Title", "bad card"), ("tambrel-kind", "card"), ("Password", "1234"), ("Expiry", "13/99")]),
        entry([("Title", "wifi"), ("tambrel-kind", "wifi"), ("Network name", "net"), ("Security", "WPA2"),
               ("Hidden network", "false"), ("Password", "wifipass", True)]),
        entry([("Title", "bank"), ("tambrel-kind", "bank_account"), ("Bank", "B"), ("Account type", "savings"),
               ("IBAN", "GB82WEST12345698765432"), ("PIN", "9999")]),
        entry([("Title", "doc"), ("tambrel-kind", "id_document"), ("Document type", "passport"),
               ("Number", "X1"), ("Date of issue", "2020-01-01"), ("Expiry date", "not a date")]),
        entry([("Title", "licence"), ("tambrel-kind", "software_license"), ("Product", "P"),
               ("Purchase date", "2021-02-03"), ("Website", "https://p.example")]),
        entry([("Title", "server"), ("tambrel-kind", "server"), ("Kind", "ssh"), ("Host", "h"), ("Port", "22"),
               ("SSH key", "key")]),
        entry([("Title", "note"), ("tambrel-kind", "note"), ("Notes", "a note"), ("tambrel-note", "n2")]),
        entry([("Title", "provider"), ("tambrel-kind", "password"), ("UserName", "u")]),
        entry([("Title", "passkey"), ("UserName", "pk user"), ("KPEX_PASSKEY_CREDENTIAL_ID", "AAEC"),
               ("KPEX_PASSKEY_PRIVATE_KEY_PEM", pem, True), ("KPEX_PASSKEY_RELYING_PARTY", "rp.example"),
               ("KPEX_PASSKEY_USER_HANDLE", "AQID"), ("KPEX_PASSKEY_USERNAME", "pk")], "Passkey"),
        entry([("Title", "bad passkey"), ("KPEX_PASSKEY_CREDENTIAL_ID", "!!"),
               ("KPEX_PASSKEY_PRIVATE_KEY_PEM", "-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----"),
               ("KPEX_PASSKEY_RELYING_PARTY", "rp.example")]),
        entry([("Title", "otp b32"), ("Password", "p"), ("TimeOtp-Secret-Base32", "JBSWY3DPEHPK3PXP"),
               ("TimeOtp-Length", "8"), ("TimeOtp-Period", "60"), ("TimeOtp-Algorithm", "HMAC-SHA-256")]),
        entry([("Title", "otp hex"), ("Password", "p"), ("TimeOtp-Secret-Hex", "48 65 6c 6c 6f")]),
        entry([("Title", "otp b64"), ("Password", "p"), ("TimeOtp-Secret-Base64", "SGVsbG8hIQ==")]),
        entry([("Title", "otp raw"), ("Password", "p"), ("TimeOtp-Secret", "Hello")]),
        entry([("Title", "otp seed"), ("Password", "p"), ("TOTP Seed", "JBSWY3DPEHPK3PXP"), ("TOTP Settings", "30;6")]),
        entry([("Title", "steam"), ("Password", "p"), ("TOTP Seed", "JBSWY3DPEHPK3PXP"), ("TOTP Settings", "30;S")]),
        entry([("Title", "otp form"), ("Password", "p"), ("otp", "key=JBSWY3DPEHPK3PXP&step=30&size=6&otpHashMode=SHA1")]),
        entry([("Title", "otp bare"), ("Password", "p"), ("otp", "JBSWY3DPEHPK3PXP")]),
        entry([("URL", "https://host.example/path"), ("Notes", "untitled")]),
        entry([("Title", "empty")]),
        entry([("Title", "login"), ("Password", "same name")], "", "2024-05-06T07:08:09"),
    ])
    xml = (
        "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?>\n<KeePassFile><Meta>"
        "<Generator>tambrel</Generator><DatabaseName>own</DatabaseName><HeaderHash>AAAA</HeaderHash>"
        f"<RecycleBinEnabled>True</RecycleBinEnabled><RecycleBinUUID>{bin_uuid}</RecycleBinUUID></Meta><Root>"
        f"<Group><UUID>{next(uuid)}</UUID><Name>Root</Name>"
        f"<Group><UUID>{next(uuid)}</UUID><Name>Work</Name>{work}"
        f"<Group><UUID>{next(uuid)}</UUID><Name>Sub</Name>{entry([('Title', 'deep'), ('Password', 'p')])}</Group>"
        f"<Group><UUID>{next(uuid)}</UUID><Name>Sub two</Name>{entry([('Title', 'deep'), ('Password', 'p')])}</Group>"
        "</Group>"
        f"<Group><UUID>{bin_uuid}</UUID><Name>Recycle Bin</Name>{entry([('Title', 'gone'), ('Password', 'p')])}</Group>"
        "</Group><DeletedObjects><DeletedObject><UUID>AAAAAAAAAAAAAAAAAAAAAA==</UUID>"
        "<DeletionTime>2024-01-01T00:00:00Z</DeletionTime></DeletedObject></DeletedObjects></Root></KeePassFile>\n")
    return (inner_field(1, struct.pack("<I", 3)) + inner_field(2, stream_key) + inner_field(3, b"\x01attachment")
            + inner_field(0, b"") + xml.encode())


def main(fixtures, out):
    os.makedirs(out, exist_ok=True)

    def write(name, flags, payload):
        with open(os.path.join(out, name), "wb") as f:
            f.write(bytes([flags]) + payload)

    for name in sorted(os.listdir(fixtures)):
        path = os.path.join(fixtures, name)
        with open(path, "rb") as f:
            data = f.read()
        base = os.path.splitext(name)[0]
        if name.endswith(".kdb"):
            payload = kdb_payload(data)
            if payload is not None:
                write(f"kdb-{base}.aes", KDB | AES, payload)
                write(f"kdb-{base}.twofish", KDB | TWOFISH, payload)
            continue
        if not name.endswith(".kdbx") or "keyfile" in name:
            continue
        major = int.from_bytes(data[10:12], "little")
        if base in ("fk41-aeskdf-aes", "fk41-argon2d-twofish", "fk41-argon2id-chacha20-gz", "pykeepass40-argon2id"):
            # The file itself, its header checksum set by the target.
            write(f"kdbx4-header-{base}", HEADER, data)
        if "aeskdf" not in name and not name.startswith("keepassxc"):
            continue
        payload = kdbx4_payload(data) if major == 4 else kdbx3_payload(data)
        if payload is None:
            continue
        # The fixtures of one content differ in their envelope only: one
        # seed each for the envelope choices is enough.
        if major == 4 and not base.endswith("aes"):
            continue
        write(f"kdbx4-{base}.aes", KDBX4 | AES, payload)
        write(f"kdbx4-{base}.gz-chacha20-blocks", KDBX4 | GZIP | CHACHA20 | BLOCKS, payload)
        write(f"kdbx4-{base}.twofish-argon2d", KDBX4 | TWOFISH | ARGON2D, payload)
        write(f"kdbx4-{base}.gz-argon2id", KDBX4 | GZIP | ARGON2ID, payload)
        write(f"kdbx3-{base}.gz", KDBX3 | GZIP | AES, payload)
        write(f"kdbx3-{base}.chacha20-blocks", KDBX3 | CHACHA20 | BLOCKS, payload)
    own = own_export()
    write("kdbx4-own-export.gz", KDBX4 | GZIP | AES, own)
    write("kdbx3-own-export.chacha20", KDBX3 | CHACHA20, own)
    # An empty ChaCha20 payload once reached the stream cipher with no buffer.
    write("kdbx4-empty.chacha20", KDBX4 | CHACHA20, b"")


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
