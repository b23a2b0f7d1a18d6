"""WinZip AES archives written here, for what 7-Zip will not make: a password that is not ASCII
(7z refuses one for ZIP), a chosen salt (a wrong password that passes the 2-byte verifier), AE-1.
The keys come from Python's PBKDF2 and HMAC, the keystream from openssl's AES (the counter
blocks encrypted one by one), so nothing of the program's own crypto is used to make them.

aes_zip(files, password, salt=None, strength=3, version=2) -> the archive's bytes, its entries
stored (method 0 under method 99), each with the given salt (random when None) and the CRC
written for AE-1 (0 for AE-2)."""
import hashlib
import hmac
import os
import shutil
import struct
import subprocess
import zlib


def have_openssl():
    return shutil.which("openssl") is not None


def keystream(key, blocks):
    counters = b"".join((i + 1).to_bytes(16, "little") for i in range(blocks))
    made = subprocess.run(["openssl", "enc", "-aes-%d-ecb" % (8 * len(key)), "-K", key.hex(), "-nopad"],
                          input=counters, capture_output=True, check=True)
    return made.stdout


def encrypt(data, password, salt, strength):
    """salt + verifier + encrypted data + authentication code."""
    key_length = 8 + 8 * strength
    derived = hashlib.pbkdf2_hmac("sha1", password, salt, 1000, 2 * key_length + 2)
    aes_key, mac_key, verifier = derived[:key_length], derived[key_length:2 * key_length], derived[-2:]
    stream = keystream(aes_key, (len(data) + 15) // 16)
    encrypted = bytes(a ^ b for a, b in zip(data, stream))
    code = hmac.new(mac_key, encrypted, hashlib.sha1).digest()[:10]
    return salt + verifier + encrypted + code


def verifier(password, salt, strength=3):
    key_length = 8 + 8 * strength
    return hashlib.pbkdf2_hmac("sha1", password, salt, 1000, 2 * key_length + 2)[-2:]


def aes_zip(files, password, salt=None, strength=3, version=2):
    local, central = b"", b""
    for name, data in files.items():
        raw_name = name.encode()
        entry_salt = salt if salt is not None else os.urandom(4 + 4 * strength)
        payload = encrypt(data, password, entry_salt, strength)
        crc = zlib.crc32(data) if version == 1 else 0
        extra = struct.pack("<HHH2sBH", 0x9901, 7, version, b"AE", strength, 0)
        fields = struct.pack("<HHHHHIIIHH", 51, 1, 99, 0x2000, 0x5A21, crc, len(payload), len(data),
                             len(raw_name), len(extra))
        central += struct.pack("<I", 0x02014B50) + struct.pack("<H", 0x033F) + fields + \
            struct.pack("<HHHII", 0, 0, 0, 0o100644 << 16, len(local)) + raw_name + extra
        local += struct.pack("<I", 0x04034B50) + fields + raw_name + extra + payload
    end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, len(files), len(files), len(central), len(local), 0)
    return local + central + end
