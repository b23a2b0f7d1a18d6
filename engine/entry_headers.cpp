// The headers of one entry: the central header read and accepted into the entry block, the
// local header read and held against it.
#include "engine/entry_headers.h"
#include "core/entry_name.h"
#include "core/front.h"
#include "core/input.h"
#include "decode/zip_aes.h"
#include "engine/aes_field.h"
#include "engine/archive_run.h"
#include "engine/zip64.h"

enum { CENTRAL_HEADER_SIZE = 42, HOST_SYSTEM_CAP = 18 };
enum {
  FLAG_UTF8_NAME = 0x0800,  // general-purpose bit 11: the name is UTF-8
  FLAG_DATA_DESCRIPTOR = 0x0008,  // CRC and sizes follow the data; the local ones may be 0
  ATTR_FOLDER_BIT = 0x10,   // MS-DOS attribute: a folder
  VERSION_NEEDED_MAX = 63,  // 6.3, the version LZMA entries ask for
};

// The compression methods decoded: an entry's own, or the one under its AES encryption.
static int MethodIsRead(uint32_t method) {
  return method == METHOD_STORED || method == METHOD_DEFLATED || method == METHOD_LZMA;
}

static int Worse(int a, int b) { return a > b ? a : b; }

// A header or signature cut short by the end of the file counts as not readable at all.
int ReadExactly(ArchiveInput *in, void *destination, uint32_t count) {
  return ReadArchiveBytes(in, destination, count) == count;
}

int AtSignature(ArchiveRun *run, const char *signature) {
  return ReadExactly(&run->input, run->signatureBuffer, 4) &&
         CompareTextBounded(run->signatureBuffer, signature, 4) == 0;
}

int ReadCentralHeader(ArchiveRun *run) {
  CurrentEntry &s = run->entry;
  uint8_t h[CENTRAL_HEADER_SIZE];
  if (!ReadExactly(&run->input, h, CENTRAL_HEADER_SIZE)) return ST_EOF;
  CentralHeader &c = s.central;
  c.versionMadeBy = h[0];
  c.hostSystem = h[1];
  c.versionNeeded = h[2];
  c.versionNeededHigh = h[3];
  c.flags = static_cast<uint16_t>(GetU16(h + 4));
  c.method = static_cast<uint16_t>(GetU16(h + 6));
  c.time = static_cast<uint16_t>(GetU16(h + 8));
  c.date = static_cast<uint16_t>(GetU16(h + 10));
  c.crc32 = GetU32(h + 12);
  c.compressedSize = GetU32(h + 16);
  c.uncompressedSize = GetU32(h + 20);
  c.nameLength = static_cast<uint16_t>(GetU16(h + 24));
  c.extraLength = static_cast<uint16_t>(GetU16(h + 26));
  c.commentLength = static_cast<uint16_t>(GetU16(h + 28));
  c.externalAttributes = GetU32(h + 34);
  c.localHeaderOffset = GetU32(h + 38);

  EntryInfo *e = s.info;
  e->hostSystem = c.hostSystem < HOST_SYSTEM_CAP ? c.hostSystem : uint32_t(HOST_SYSTEM_CAP);
  uint32_t host = e->hostSystem;
  int labelHost = host == 0 || host == 5 || host == 6 || host == 11;
  if ((c.externalAttributes & 0x08) && labelHost)
    e->flags |= EI_VOLUMELABEL;
  else
    e->flags &= ~EI_VOLUMELABEL;
  if (c.flags & FLAG_UTF8_NAME)
    e->flags |= EI_UTF8NAME;
  else
    e->flags &= ~EI_UTF8NAME;
  s.nameIsUtf8 = (c.flags & FLAG_UTF8_NAME) != 0;
  return ST_OK;
}

// Keeps the entry's name as the central header gives it, for the extraction pass: the local
// header only has to repeat its bytes. An MS-DOS, OS/2 or Windows entry with the folder
// attribute and no data is a folder, also where the archiver wrote no '/' after its name.
static void KeepCentralName(ArchiveRun *run, EntryInfo *e, const CentralHeader &c) {
  const CurrentEntry &s = run->entry;
  char *name = run->block.names[e - run->block.entries];
  TextCopy(name, s.name);
  e->rawNameCrc = s.nameCrc;
  e->rawNameLength = c.nameLength;
  e->nameState = static_cast<uint8_t>((s.nameUnsafe ? NAME_UNSAFE : 0) | (s.nameTooLong ? NAME_TOO_LONG : 0));
  const uint32_t host = e->hostSystem, length = TextLength(name);
  const int dosHost = host == 0 || host == 6 || host == 11;
  if (dosHost && (c.externalAttributes & ATTR_FOLDER_BIT) && c.uncompressedSize == 0 && length > 0 &&
      length < ENTRY_NAME_SIZE - 1 && name[length - 1] != '/') {
    name[length] = '/';
    name[length + 1] = 0;
  }
}

int AcceptEntry(ArchiveRun *run) {
  const CurrentEntry &s = run->entry;
  const CentralHeader &c = s.central;
  EntryInfo *e = s.info;
  const uint32_t unixMode = c.externalAttributes >> 16, unixType = unixMode & 0170000;
  const int isLink = c.hostSystem == UNIX_MODE_HOST && unixType == 0120000;
  e->flags = static_cast<uint8_t>((e->flags & (EI_VOLUMELABEL | EI_UTF8NAME)) | ((c.flags & 0x01) ? EI_ENCRYPTED : 0) |
                                  ((c.flags & 0x08) ? EI_DATADESCRIPTOR : 0) | (isLink ? EI_SYMLINK : 0));
  e->crc32 = c.crc32;
  e->compressedSize = c.compressedSize;
  // An AES entry (it says it is encrypted) names its real method in its AES field.
  AesField aes = {0, 0, 0};
  uint32_t method = c.method;
  int aesReadable = 1;
  if (c.method == METHOD_AES) {
    aesReadable = (c.flags & 0x01) && ReadAesField(c.extraLength > 0 ? s.extraField : nullptr, c.extraLength, &aes);
    method = aesReadable ? aes.method : c.method;
  }
  // Up to 6.3, which LZMA asks for, what a version adds is either read (the ZIP64 records of
  // 4.5, AES of 5.1) or marked where this check sees it: a method, or strong encryption (bit 6)
  // with its encrypted central directory (bit 13). Later versions are refused.
  const int strongEncryption = (c.flags & 0x2040) != 0;
  if (c.versionNeeded > VERSION_NEEDED_MAX || !aesReadable || !MethodIsRead(method) || strongEncryption) {
    LogTextError(TXT_UNKNOWN_METHOD, s.name);
    return 0;
  }
  // Its data holds the salt, the password verifier and the authentication code at least.
  if (aes.strength && c.compressedSize < ZipAesSaltSize(aes.strength) + ZIP_AES_VERIFIER_SIZE + ZIP_AES_MAC_SIZE) {
    LogTextError(TXT_HEADER_BROKEN, s.name);
    return 0;
  }
  e->aesStrength = aes.strength;
  e->aesVersion = aes.version;
  // The LZMA stream ends with its end marker (general-purpose bit 1).
  if (method == METHOD_LZMA && (c.flags & 0x02)) e->flags = static_cast<uint8_t>(e->flags | EI_END_MARKER);
  e->attributes = (c.externalAttributes | ATTR_ARCHIVE) & 0xFF;
  // The permission bits of a plain file or a folder made on Unix, for a front that applies
  // them; never set-user-id, set-group-id or sticky. An archiver that wrote no mode leaves
  // them 0.
  const int plainFile = unixType == 0100000 || unixType == 0 || unixType == 0040000;
  e->unixMode = c.hostSystem == UNIX_MODE_HOST && plainFile && (unixMode & 0777)
                    ? static_cast<uint16_t>(UNIX_MODE_PRESENT | (unixMode & 0777))
                    : 0;
  e->localHeaderOffset = c.localHeaderOffset;
  e->uncompressedSize = c.uncompressedSize;
  e->method = static_cast<uint16_t>(method);
  KeepCentralName(run, e, c);
  return 1;
}

int ReadLocalHeader(ArchiveRun *run) {
  uint8_t h[LOCAL_HEADER_SIZE];
  if (!ReadExactly(&run->input, h, LOCAL_HEADER_SIZE)) return ST_EOF;
  LocalHeader &l = run->entry.local;
  l.flags = static_cast<uint16_t>(GetU16(h + 2));
  l.method = static_cast<uint16_t>(GetU16(h + 4));
  l.time = static_cast<uint16_t>(GetU16(h + 6));
  l.date = static_cast<uint16_t>(GetU16(h + 8));
  l.crc32 = GetU32(h + 10);
  l.compressedSize = GetU32(h + 14);
  l.uncompressedSize = GetU32(h + 18);
  l.nameLength = static_cast<uint16_t>(GetU16(h + 22));
  l.extraLength = static_cast<uint16_t>(GetU16(h + 24));
  return ST_OK;
}

// Reads the name, extra field and comment of a central header. Returns the worst result; a
// result above 1 has been logged with the name and ends the caller's work on it.
int ReadCentralFields(ArchiveRun *run, uint32_t nameLength, uint32_t extraLength,
                      uint32_t commentLength) {
  CurrentEntry *entry = &run->entry;
  const uint32_t lengths[3] = {nameLength, extraLength, commentLength};
  const int kinds[3] = {FK_NAME, FK_EXTRA, FK_SKIP};
  int worst = ST_OK;
  for (int i = 0; i < 3; i++) {
    int r = ReadOrSkipField(&run->input, entry, lengths[i], kinds[i]);
    if (r == ST_OK && kinds[i] == FK_EXTRA) {
      // The extra field may name the entry in UTF-8 and hold its 64-bit sizes and offset; a
      // value left to a ZIP64 field that is missing makes the header broken.
      const uint8_t *extra = extraLength > 0 ? entry->extraField : nullptr;
      r = ApplyUnicodePathField(entry, extra, extraLength);
      r = Worse(r, ApplyZip64Central(&entry->central, run->input.size, extra, extraLength));
    }
    worst = Worse(worst, r);
    if (r > ST_WARN) {
      LogTextError(TXT_HEADER_BROKEN, entry->name);
      return worst;
    }
  }
  return worst;
}

// Reads the local header's name and extra field and holds them against the central header,
// which is the truth: the same name bytes and method always, and where no data descriptor
// follows the data, the same CRC and sizes (ZIP64 values included). On agreement the entry
// is set up from the central values; otherwise it is reported and ST_ERROR (or the read's
// failure) returned. The entry's name is the central one either way.
int ReadLocalFields(ArchiveRun *run) {
  CurrentEntry &s = run->entry;
  LocalHeader &l = s.local;
  const EntryInfo &e = *s.info;
  int r = ReadOrSkipField(&run->input, &s, l.nameLength, FK_RAW_NAME);
  const int sameName = l.nameLength == e.rawNameLength && s.nameCrc == e.rawNameCrc;
  if (r <= ST_WARN) r = ReadOrSkipField(&run->input, &s, l.extraLength, FK_EXTRA);
  if (r == ST_OK) r = ApplyZip64Local(&l, l.extraLength > 0 ? s.extraField : nullptr, l.extraLength);
  TextCopy(s.name, run->block.names[&e - run->block.entries]);
  s.nameUnsafe = e.nameState & NAME_UNSAFE;
  s.nameTooLong = (e.nameState & NAME_TOO_LONG) != 0;
  int agrees = r <= ST_WARN && sameName && l.method == (e.aesStrength ? uint32_t(METHOD_AES) : e.method);
  if (agrees && e.aesStrength) {
    // An AES entry's local header has its own AES field, the same as the central one.
    AesField aes;
    agrees = ReadAesField(l.extraLength > 0 ? s.extraField : nullptr, l.extraLength, &aes) &&
             aes.strength == e.aesStrength && aes.version == e.aesVersion && aes.method == e.method;
  }
  if (agrees && !(l.flags & FLAG_DATA_DESCRIPTOR))
    agrees = l.crc32 == e.crc32 && l.compressedSize == e.compressedSize &&
             l.uncompressedSize == e.uncompressedSize;
  if (!agrees) {
    LogTextError(TXT_HEADER_BROKEN, s.name);
    return Worse(r, ST_ERROR);
  }
  l.crc32 = e.crc32;  // the decryption header's check byte without a data descriptor
  // An AES entry's authentication code follows its data: it is read apart, as stored.
  StartEntryData(&run->input, static_cast<int64_t>(e.compressedSize - (e.aesStrength ? ZIP_AES_MAC_SIZE : 0)));
  s.size = e.uncompressedSize;
  return ST_OK;
}
