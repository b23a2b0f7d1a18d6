"""Archives with traditional encryption (from Info-ZIP zip or vsfx-make), made so that a
test's wrong passwords are refused by the header check.

zip starts every encrypted entry with 12 random bytes, and a wrong password still passes the
one-byte check of that header one time in 256. A test that expects "Wrong password" would then
see a CRC error instead, so the archive is made again until Python's zipfile refuses every wrong
password on every entry."""
import zipfile

ATTEMPTS = 50


def passes_check(archive, password, names=None):
    """Whether the password passes the header check of an encrypted entry (of those named)."""
    with zipfile.ZipFile(archive) as z:
        for info in z.infolist():
            if not info.flag_bits & 1 or (names is not None and info.filename not in names):
                continue  # not encrypted: any password opens it
            try:
                z.open(info, pwd=password).close()
                return True
            except RuntimeError:
                continue
    return False


def make_encrypted_zip(make, archive, wrong_passwords, wrong_for=None):
    """Calls make(), which writes archive from scratch, until no wrong password passes: those of
    wrong_passwords on any entry, those of wrong_for ({entry name: passwords}) on that entry."""
    for _ in range(ATTEMPTS):
        make()
        if not any(passes_check(archive, p) for p in wrong_passwords) and \
                not any(passes_check(archive, p, [name]) for name, ps in (wrong_for or {}).items() for p in ps):
            return
    raise AssertionError("zip kept making headers that a wrong password passes")
