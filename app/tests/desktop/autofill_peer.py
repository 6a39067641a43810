#!/usr/bin/env python3
"""The other side of the AutoFill folder, from python3-cryptography: opens a
sealed file with a PKCS#8 P-256 key, or seals a file to a 65-byte point.

  autofill_peer.py open KEY.der SEALED     writes the plaintext to stdout
  autofill_peer.py seal POINT PLAIN OUT    writes the sealed form to OUT
"""
import os
import sys

from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec
from cryptography.hazmat.primitives.ciphers.aead import AESGCM
from cryptography.hazmat.primitives.kdf.x963kdf import X963KDF

POINT = 65


def key_iv(shared, point):
    out = X963KDF(algorithm=hashes.SHA256(), length=32, sharedinfo=point).derive(shared)
    return out[:16], out[16:]


def seal(recipient_point, plain):
    recipient = ec.EllipticCurvePublicKey.from_encoded_point(ec.SECP256R1(), recipient_point)
    ephemeral = ec.generate_private_key(ec.SECP256R1())
    point = ephemeral.public_key().public_bytes(serialization.Encoding.X962,
                                                serialization.PublicFormat.UncompressedPoint)
    key, iv = key_iv(ephemeral.exchange(ec.ECDH(), recipient), point)
    return point + AESGCM(key).encrypt(iv, plain, None)


def open_sealed(der, sealed):
    private = serialization.load_der_private_key(der, password=None)
    point = sealed[:POINT]
    ephemeral = ec.EllipticCurvePublicKey.from_encoded_point(ec.SECP256R1(), point)
    key, iv = key_iv(private.exchange(ec.ECDH(), ephemeral), point)
    return AESGCM(key).decrypt(iv, sealed[POINT:], None)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def main():
    if sys.argv[1] == "open":
        sys.stdout.buffer.write(open_sealed(read(sys.argv[2]), read(sys.argv[3])))
    elif sys.argv[1] == "seal":
        out = sys.argv[4]
        with open(out + ".part", "wb") as f:
            f.write(seal(read(sys.argv[2]), read(sys.argv[3])))
        os.rename(out + ".part", out)
    else:
        sys.exit("open or seal")


if __name__ == "__main__":
    main()
