#!/usr/bin/env python3
"""Signing helper for p2 archives (test tool; Python standard library and
the openssl command line for key generation only).

The archive signature is RSASSA-PSS (PKCS #1 v2.1) over the 64-byte
"mixed" digest of the signed bytes, with the mixed hash also as the PSS
hash and the MGF1 hash, and a 64-byte salt. The mixed digest is the
SHA-256 digest of the data followed by its Keccak-256 digest (the Keccak
submission's padding 0x01 ... 0x80, not FIPS 202's 0x06).

Everything here is written independently of the C++ code, so that a fault
on either side shows up as a failing test.

Importable API (a key is a dict as returned by gen_key/load_key, or the
path of a PEM private key file):

    keccak256(data) -> bytes            32-byte Keccak-256 digest
    mixed(data) -> bytes                64-byte mixed digest
    gen_key(bits, path) -> key          new RSA key (openssl), PEM at path
    make_key(bits) -> key               new RSA key of exactly that many bits
                                        from two openssl primes, no file
                                        (openssl genpkey rounds odd sizes)
    load_key(path) -> key               numbers of a PEM key (openssl rsa -text)
    public_der_hex(key, form="spki") -> str
                                        DER key as lowercase hex; form is
                                        "spki" (SubjectPublicKeyInfo),
                                        "spki-pss" and "spki-pss-params"
                                        (the same under the RSA-PSS
                                        identifier, without and with
                                        parameters), "pkcs1" (RSAPublicKey)
                                        or "private"
                                        (RSAPrivateKey, version 0)
    sign(key, data, salt=None) -> bytes signature of the modulus's length
    verify(key, data, signature) -> bool
    broken_signature(key, data, kind) -> bytes
                                        kind "changed" (one byte altered),
                                        "short" (one byte short), "above"
                                        (a value above the modulus) or
                                        "random" (any value below it; works
                                        for keys too short for the scheme)
                                        or "topbyte" (keys of 8k+1 bits only:
                                        a valid encoding plus 2^8k, so the
                                        extra top byte of the value is 1)

Command line:

    p2sign.py genkey BITS KEYFILE
    p2sign.py pubhex KEYFILE [spki|spki-pss|spki-pss-params|pkcs1|private]
    p2sign.py sign KEYFILE DATAFILE [--broken KIND] [--salt HEX]
                                        prints the signature as hex
    p2sign.py verify KEYFILE DATAFILE SIGHEX
    p2sign.py mixed DATAFILE | keccak DATAFILE
                                        prints the digest as hex
"""

import hashlib
import math
import os
import re
import subprocess
import sys

# ---- Keccak-256 -------------------------------------------------------------

RATE = 136           # bytes per block: 1600 - 2 * 256 bits
MIXED_SIZE = 64
SALT_SIZE = 64


def _round_constants():
    """The 24 iota constants from the Keccak LFSR x^8 + x^6 + x^5 + x^4 + 1."""
    state = 1
    constants = []
    for _ in range(24):
        rc = 0
        for j in range(7):
            if state & 1:
                rc |= 1 << ((1 << j) - 1)
            state <<= 1
            if state & 0x100:
                state ^= 0x171
        constants.append(rc)
    return constants


def _rotation_offsets():
    """rho offsets r[x][y], walking (x, y) -> (y, 2x + 3y) from (1, 0)."""
    offsets = [[0] * 5 for _ in range(5)]
    x, y = 1, 0
    for t in range(24):
        offsets[x][y] = ((t + 1) * (t + 2) // 2) % 64
        x, y = y, (2 * x + 3 * y) % 5
    return offsets


_RC = _round_constants()
_R = _rotation_offsets()
_MASK = (1 << 64) - 1


def _rot(value, n):
    n %= 64
    return ((value << n) | (value >> (64 - n))) & _MASK if n else value


# Lane (x, y) lives at a[x + 5 * y]. The permutation is generated once as
# straight-line Python over local names, which runs several times faster
# than loops over lists.
def _build_keccak_f():
    lines = ["def keccak_f(a, rcs=_RC, m=_MASK):",
             "    " + ", ".join("a%d" % i for i in range(25)) + " = a",
             "    for rc in rcs:"]
    body = []
    for x in range(5):
        body.append("c%d = a%d ^ a%d ^ a%d ^ a%d ^ a%d" % ((x,) + tuple(x + 5 * y for y in range(5))))
    for x in range(5):
        body.append("d%d = c%d ^ (((c%d << 1) | (c%d >> 63)) & m)"
                    % (x, (x - 1) % 5, (x + 1) % 5, (x + 1) % 5))
    for x in range(5):
        for y in range(5):
            source, target, n = x + 5 * y, y + 5 * ((2 * x + 3 * y) % 5), _R[x][y]
            body.append("v = a%d ^ d%d" % (source, x))
            body.append("b%d = ((v << %d) | (v >> %d)) & m" % (target, n, 64 - n) if n
                        else "b%d = v" % target)
    for y in range(5):
        for x in range(5):
            body.append("a%d = b%d ^ (~b%d & b%d)"
                        % (x + 5 * y, x + 5 * y, (x + 1) % 5 + 5 * y, (x + 2) % 5 + 5 * y))
    body.append("a0 ^= rc")
    lines += ["        " + line for line in body]
    lines.append("    a[:] = [" + ", ".join("a%d" % i for i in range(25)) + "]")
    scope = {"_RC": _RC, "_MASK": _MASK}
    exec("\n".join(lines), scope)
    return scope["keccak_f"]


_keccak_f = _build_keccak_f()


def keccak256(data):
    data = bytes(data)
    free = RATE - len(data) % RATE
    if free == 1:
        padded = data + b"\x81"
    else:
        padded = data + b"\x01" + b"\x00" * (free - 2) + b"\x80"
    a = [0] * 25
    lanes = RATE // 8
    for start in range(0, len(padded), RATE):
        words = memoryview(padded)[start:start + RATE].cast("Q") if _LITTLE else None
        for i in range(lanes):
            a[i] ^= words[i] if words is not None else \
                int.from_bytes(padded[start + 8 * i:start + 8 * i + 8], "little")
        _keccak_f(a)
    return b"".join(a[i].to_bytes(8, "little") for i in range(4))


_LITTLE = sys.byteorder == "little"


def mixed(data):
    data = bytes(data)
    return hashlib.sha256(data).digest() + keccak256(data)


# ---- keys -------------------------------------------------------------------

def _openssl(*args):
    return subprocess.run(["openssl"] + list(args), check=True, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE).stdout.decode()


def gen_key(bits, path):
    _openssl("genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:%d" % int(bits),
             "-out", path)
    return load_key(path)


def make_key(bits, e=65537):
    bits = int(bits)
    p_bits = (bits + 1) // 2
    while True:
        p = int(_openssl("prime", "-generate", "-bits", str(p_bits)).strip())
        q = int(_openssl("prime", "-generate", "-bits", str(bits - p_bits)).strip())
        n = p * q
        phi = (p - 1) * (q - 1)
        # The top two bits set, as openssl's keys have them.
        if p == q or n.bit_length() != bits or n >> (bits - 2) != 3 or math.gcd(e, phi) != 1:
            continue
        d = pow(e, -1, phi)
        if p < q:
            p, q = q, p
        return {"n": n, "e": e, "d": d, "p": p, "q": q, "dp": d % (p - 1), "dq": d % (q - 1),
                "qinv": pow(q, -1, p)}


_FIELDS = {"modulus": "n", "privateExponent": "d", "prime1": "p", "prime2": "q",
           "exponent1": "dp", "exponent2": "dq", "coefficient": "qinv"}


def load_key(path):
    text = _openssl("rsa", "-in", path, "-text", "-noout")
    key = {}
    current = None
    for line in text.splitlines():
        exponent = re.match(r"publicExponent:\s*(\d+)", line)
        if exponent:
            key["e"] = int(exponent.group(1))
            current = None
            continue
        label = re.match(r"(\w+):\s*$", line)
        if label:
            current = _FIELDS.get(label.group(1))
            if current:
                key[current] = 0
            continue
        if current and re.match(r"\s+[0-9a-fA-F:]+\s*$", line):
            for byte in line.strip().strip(":").split(":"):
                key[current] = (key[current] << 8) | int(byte, 16)
        else:
            current = None
    for name in ("n", "e", "d", "p", "q", "dp", "dq", "qinv"):
        if name not in key:
            raise ValueError("openssl output lacks " + name)
    if key["p"] * key["q"] != key["n"]:
        raise ValueError("inconsistent key numbers")
    return key


def _key(key):
    return load_key(key) if isinstance(key, str) else key


def _modulus_bytes(key):
    return (key["n"].bit_length() + 7) // 8


# ---- DER ----------------------------------------------------------------

def _der_length(n):
    if n < 0x80:
        return bytes([n])
    body = n.to_bytes((n.bit_length() + 7) // 8, "big")
    return bytes([0x80 | len(body)]) + body


def _der(tag, body):
    return bytes([tag]) + _der_length(len(body)) + body


def _der_int(value):
    body = value.to_bytes(value.bit_length() // 8 + 1, "big")   # keeps a leading 0 for a set top bit
    return _der(0x02, body)


def _der_seq(*items):
    return _der(0x30, b"".join(items))


_RSA_ENCRYPTION = bytes.fromhex("06092a864886f70d010101")   # OID 1.2.840.113549.1.1.1
_RSA_PSS = bytes.fromhex("06092a864886f70d01010a")          # OID 1.2.840.113549.1.1.10
# RSASSA-PSS-params: SHA-256, MGF1 with SHA-256, salt 32 (as key generators
# write them for a restricted RSA-PSS key).
_PSS_PARAMS = bytes.fromhex("3034a00f300d06096086480165030402010500a11c301a06092a864886f70d010108"
                            "300d06096086480165030402010500a203020120")
# The SubjectPublicKeyInfo forms: the algorithm identifier of each.
_SPKI_ALGORITHMS = {
    "spki": _RSA_ENCRYPTION + b"\x05\x00",
    "spki-pss": _RSA_PSS,                    # no parameters
    "spki-pss-params": _RSA_PSS + _PSS_PARAMS,
}


def public_der(key, form="spki"):
    key = _key(key)
    rsa_public = _der_seq(_der_int(key["n"]), _der_int(key["e"]))
    if form == "pkcs1":
        return rsa_public
    if form in _SPKI_ALGORITHMS:
        algorithm = _der_seq(_SPKI_ALGORITHMS[form])
        return _der_seq(algorithm, _der(0x03, b"\x00" + rsa_public))
    if form == "private":
        return _der_seq(*[_der_int(key[name]) if name else _der_int(0)
                          for name in (None, "n", "e", "d", "p", "q", "dp", "dq", "qinv")])
    raise ValueError("unknown key form " + form)


def public_der_hex(key, form="spki"):
    return public_der(key, form).hex()


# ---- RSASSA-PSS -------------------------------------------------------------

def _mgf1(seed, length):
    out = b""
    counter = 0
    while len(out) < length:
        out += mixed(seed + counter.to_bytes(4, "big"))
        counter += 1
    return out[:length]


def _encode(message_hash, em_bits, salt):
    em_len = (em_bits + 7) // 8
    if em_len < MIXED_SIZE + len(salt) + 2:
        raise ValueError("key too short for a %d-byte hash and a %d-byte salt"
                         % (MIXED_SIZE, len(salt)))
    h = mixed(b"\x00" * 8 + message_hash + salt)
    db = b"\x00" * (em_len - len(salt) - MIXED_SIZE - 2) + b"\x01" + salt
    masked = bytearray(x ^ y for x, y in zip(db, _mgf1(h, len(db))))
    masked[0] &= 0xFF >> (8 * em_len - em_bits)
    return bytes(masked) + h + b"\xbc"


def _private(key, value):
    # CRT is not needed for test keys; plain pow() keeps it simple.
    return pow(value, key["d"], key["n"]).to_bytes(_modulus_bytes(key), "big")


def sign(key, data, salt=None):
    key = _key(key)
    salt = os.urandom(SALT_SIZE) if salt is None else bytes(salt)
    em = _encode(mixed(data), key["n"].bit_length() - 1, salt)
    return _private(key, int.from_bytes(em, "big"))


def verify(key, data, signature):
    key = _key(key)
    if len(signature) != _modulus_bytes(key):
        return False
    value = int.from_bytes(signature, "big")
    if value >= key["n"]:
        return False
    em_bits = key["n"].bit_length() - 1
    em_len = (em_bits + 7) // 8
    em_value = pow(value, key["e"], key["n"])
    if em_value >> (8 * em_len) or em_len < MIXED_SIZE + SALT_SIZE + 2:
        return False
    em = em_value.to_bytes(em_len, "big")
    if em[-1] != 0xbc or em[0] & ~(0xFF >> (8 * em_len - em_bits)) & 0xFF:
        return False
    masked, h = em[:em_len - MIXED_SIZE - 1], em[em_len - MIXED_SIZE - 1:-1]
    db = bytearray(x ^ y for x, y in zip(masked, _mgf1(h, len(masked))))
    db[0] &= 0xFF >> (8 * em_len - em_bits)
    padding = len(db) - SALT_SIZE - 1
    if any(db[:padding]) or db[padding] != 1:
        return False
    salt = bytes(db[padding + 1:])
    return mixed(b"\x00" * 8 + mixed(data) + salt) == h


def broken_signature(key, data, kind):
    key = _key(key)
    size = _modulus_bytes(key)
    if kind == "changed":
        signature = bytearray(sign(key, data))
        signature[size // 2] ^= 0x01
        return bytes(signature)
    if kind == "short":
        return sign(key, data)[1:]
    if kind == "above":
        value = key["n"] + 1
        if value.bit_length() > 8 * size:
            raise ValueError("no value of the modulus's length lies above it")
        return value.to_bytes(size, "big")
    if kind == "random":
        value = int.from_bytes(os.urandom(size), "big") % key["n"]
        return value.to_bytes(size, "big")
    if kind == "topbyte":
        em_bits = key["n"].bit_length() - 1
        if em_bits % 8:
            raise ValueError("topbyte needs a modulus of 8k+1 bits")
        for _ in range(100):   # a salt whose encoding leaves room below the modulus
            value = int.from_bytes(_encode(mixed(data), em_bits, os.urandom(SALT_SIZE)), "big")
            value += 1 << em_bits
            if value < key["n"]:
                return _private(key, value)
        raise ValueError("modulus too small for topbyte")
    raise ValueError("unknown kind " + kind)


# ---- command line -----------------------------------------------------------

def _read(path):
    with open(path, "rb") as f:
        return f.read()


def main(argv):
    if len(argv) >= 3 and argv[0] == "genkey":
        gen_key(int(argv[1]), argv[2])
    elif len(argv) in (2, 3) and argv[0] == "pubhex":
        print(public_der_hex(argv[1], argv[2] if len(argv) == 3 else "spki"))
    elif len(argv) >= 3 and argv[0] == "sign":
        options = dict(zip(argv[3::2], argv[4::2]))
        if len(argv) % 2 == 0 or set(options) - {"--broken", "--salt"}:
            raise SystemExit("usage: p2sign.py sign KEYFILE DATAFILE [--broken KIND] [--salt HEX]")
        data = _read(argv[2])
        if "--broken" in options:
            print(broken_signature(argv[1], data, options["--broken"]).hex())
        else:
            salt = bytes.fromhex(options["--salt"]) if "--salt" in options else None
            print(sign(argv[1], data, salt).hex())
    elif len(argv) == 4 and argv[0] == "verify":
        ok = verify(argv[1], _read(argv[2]), bytes.fromhex(argv[3]))
        print("valid" if ok else "invalid")
        return 0 if ok else 1
    elif len(argv) == 2 and argv[0] in ("mixed", "keccak"):
        digest = mixed if argv[0] == "mixed" else keccak256
        print(digest(_read(argv[1])).hex())
    else:
        print(__doc__.split("Command line:")[1], file=sys.stderr)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
