// The VS_VERSIONINFO block that Explorer's Properties, the UAC prompt and download lists show:
// a tree of records (length, value length, type, UTF-16 key, value, children, each at a
// 4-byte boundary). Its fixed part (VS_FIXEDFILEINFO) holds the numeric versions; the texts
// are String records in the StringFileInfo's tables. Records the maker does not change keep
// their bytes.
#include <algorithm>

#include "brand.h"

namespace {
const char *const kKeys[] = {"CompanyName",     "ProductName",    "FileDescription",  "FileVersion",
                             "ProductVersion",  "LegalCopyright", "OriginalFilename", "InternalName"};
const size_t kMostCharacters = 255;
const uint32_t kFixedSignature = 0xFEEF04BD;
const size_t kFixedSize = 52, kFileVersionAt = 8, kProductVersionAt = 16;
const int kDeepest = 4;  // root, StringFileInfo, table, String

struct VersionRecord {
  std::u16string key;
  uint16_t type = 0, valueLength = 0;  // type 1: valueLength counts UTF-16 units, 0: bytes
  std::string value;
  std::vector<VersionRecord> children;
};

[[noreturn]] void Damaged(const std::string &stub) {
  throw MakerError("the stub " + stub + " has a damaged version resource");
}

uint32_t Get16(const std::string &b, size_t at) { return uint8_t(b[at]) | uint32_t(uint8_t(b[at + 1])) << 8; }
size_t Align4(size_t at) { return (at + 3) & ~size_t(3); }

// Reads the record at at, bounded by limit (the parent's end), and returns its total length
// through length. Example: the root key VS_VERSION_INFO has 15 units at bytes 6 to 36, its
// terminator at 36, and its value at Align4(38) = 40.
VersionRecord ReadRecord(const std::string &b, size_t at, size_t limit, int depth, const std::string &stub,
                         size_t &length) {
  if (depth > kDeepest || at + 6 > limit) Damaged(stub);
  length = Get16(b, at);
  // A length under 6 is shorter than the header; it is also rejected because a child of length 0
  // would leave the sibling loop on the same position forever.
  if (length < 6 || at + length > limit) Damaged(stub);
  size_t end = at + length;
  VersionRecord record;
  record.valueLength = uint16_t(Get16(b, at + 2));
  record.type = uint16_t(Get16(b, at + 4));
  size_t keyEnd = at + 6;
  for (; keyEnd + 2 <= end && Get16(b, keyEnd) != 0; keyEnd += 2) record.key += char16_t(Get16(b, keyEnd));
  if (keyEnd + 2 > end) Damaged(stub);
  // The value start is clamped to end, so padding past the record's end yields an empty value
  // rather than a read beyond it.
  size_t valueAt = std::min(Align4(keyEnd + 2), end);
  // A type 1 valueLength counts UTF-16 units, so 5 means 10 bytes. A length that overstates the
  // room left is cut to the record's end instead of being taken as damage.
  size_t valueSize = std::min<size_t>(record.type == 1 ? 2 * size_t(record.valueLength) : record.valueLength,
                                      end - valueAt);
  record.value = b.substr(valueAt, valueSize);
  // Children begin at the 4-byte boundary after the value. A zero length word is padding and ends
  // the list, as does fewer than 6 bytes left.
  for (size_t child = Align4(valueAt + valueSize); child + 6 <= end && Get16(b, child) != 0;) {
    size_t childLength = 0;
    record.children.push_back(ReadRecord(b, child, end, depth + 1, stub, childLength));
    child = Align4(child + childLength);
  }
  return record;
}

void Pad4(std::string &b) { b.resize(Align4(b.size()), '\0'); }

// The length word is written as 0 and patched once the key, value and every child are in. Each
// record checks its own size, so the root's check bounds the whole block.
std::string WriteRecord(const VersionRecord &record) {
  std::string b;
  Put16(b, 0);
  Put16(b, record.valueLength);
  Put16(b, record.type);
  for (char16_t c : record.key) Put16(b, c);
  Put16(b, 0);
  // The key's padding puts the value at a 4-byte boundary, matching ReadRecord's Align4.
  Pad4(b);
  b += record.value;
  for (const VersionRecord &child : record.children) {
    Pad4(b);
    b += WriteRecord(child);
  }
  if (b.size() > 0xFFFF) throw MakerError("--version: the version texts take more than 64 KB");
  b[0] = char(b.size() & 0xFF);
  b[1] = char(b.size() >> 8);
  return b;
}

// Returns the child with this key, or appends an empty one. Appending may move the parent's other
// children, so a reference to a sibling taken earlier must not be used afterwards.
VersionRecord &Child(VersionRecord &parent, const std::u16string &key, uint16_t type) {
  for (VersionRecord &child : parent.children)
    if (child.key == key) return child;
  VersionRecord made;
  made.key = key;
  made.type = type;
  parent.children.push_back(made);
  return parent.children.back();
}

// UTF-8 to UTF-16, or false when the text is no UTF-8.
bool Utf16(const std::string &text, std::u16string &out, size_t &characters) {
  characters = 0;
  for (size_t i = 0; i < text.size(); characters++) {
    uint8_t lead = uint8_t(text[i]);
    // Lead bytes 0xxxxxxx, 110xxxxx, 1110xxxx and 11110xxx start sequences of 1 to 4 bytes. A
    // continuation byte or 0xF8 and above fails.
    int more = lead < 0x80 ? 0 : (lead >> 5) == 6 ? 1 : (lead >> 4) == 14 ? 2 : (lead >> 3) == 30 ? 3 : -1;
    if (more < 0 || text.size() - i <= size_t(more)) return false;
    // The mask keeps the lead's payload bits: 0x1F, 0x0F or 0x07 for 1, 2 or 3 more bytes.
    uint32_t c = more ? lead & (0x3F >> more) : lead;
    for (int k = 1; k <= more; k++) {
      uint8_t next = uint8_t(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      c = c << 6 | (next & 0x3F);
    }
    static const uint32_t kLeast[] = {0, 0x80, 0x800, 0x10000};
    // This rejects overlong forms (C0 80 gives 0, below 0x80), values past U+10FFFF and surrogate
    // code points.
    if (c < kLeast[more] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
    // Example: U+1F600 less 0x10000 is 0xF600, which gives the pair 0xD83D and 0xDE00.
    if (c >= 0x10000) {
      out += char16_t(0xD800 + ((c - 0x10000) >> 10));
      out += char16_t(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      out += char16_t(c);
    }
    i += size_t(more) + 1;
  }
  return true;
}

// A version made only of digits and dots is a number Explorer shows from the fixed part: it
// must fit there (1 to 4 parts, each 0 to 65535), else the text and the number would differ.
// Any other text (1.0 beta) stays a text only, and the fixed part keeps the stub's number.
bool DottedNumber(const VersionSetting &setting, uint32_t &high, uint32_t &low) {
  const std::string &v = setting.value;
  if (v.empty() || v.find_first_not_of("0123456789.") != std::string::npos) return false;
  uint32_t parts[4] = {0, 0, 0, 0};
  size_t count = 0, start = 0;
  bool fits = true;
  // A trailing or doubled dot gives an empty part, so 1. and 1..2 fail. Missing parts stay 0: 2.5
  // gives high 0x00020005 and low 0.
  for (size_t dot = 0; fits && start <= v.size(); start = dot + 1) {
    dot = v.find('.', start);
    if (dot == std::string::npos) dot = v.size();
    std::string part = v.substr(start, dot - start);
    // The size test runs before stoul so that a long digit string cannot overflow it. Example:
    // 99999 passes the size test but fails the 0xFFFF one.
    fits = count < 4 && !part.empty() && part.size() <= 5 && std::stoul(part) <= 0xFFFF;
    if (fits) parts[count++] = uint32_t(std::stoul(part));
  }
  if (!fits)
    throw MakerError("--version " + setting.key + "=" + v + ": a version number has 1 to 4 parts, each "
                     "from 0 to 65535 (a text with other characters, such as 1.0 beta, is kept as text only)");
  high = parts[0] << 16 | parts[1];
  low = parts[2] << 16 | parts[3];
  return true;
}
}  // namespace

void CheckVersionSettings(const std::vector<VersionSetting> &settings) {
  for (const VersionSetting &setting : settings) {
    bool known = false;
    for (const char *key : kKeys) known = known || setting.key == key;
    if (!known) {
      std::string keys;
      for (const char *key : kKeys) keys += std::string(keys.empty() ? "" : ", ") + key;
      throw MakerError("--version: unknown key " + setting.key + " (the keys are " + keys + ")");
    }
    std::u16string text;
    size_t characters = 0;
    if (!Utf16(setting.value, text, characters))
      throw MakerError("--version " + setting.key + ": the value is no UTF-8 text");
    // Casting to uint8_t keeps UTF-8's multi-byte sequences, all 0x80 and above, out of this test.
    for (char c : setting.value)
      if (uint8_t(c) < 0x20 || c == 0x7F)
        throw MakerError("--version " + setting.key + ": the value holds a control character (a line "
                         "break, a tab); Explorer shows one line");
    if (characters > kMostCharacters)
      throw MakerError("--version " + setting.key + ": the value has " + std::to_string(characters) +
                       " characters; at most 255 are taken");
    uint32_t high, low;
    // This is called only for its exception; high and low go unused.
    if (setting.key == "FileVersion" || setting.key == "ProductVersion") DottedNumber(setting, high, low);
  }
}

// The block is parsed into a tree, the fixed part and String records for the given keys are
// changed, and the tree is serialized again with every length recomputed.
std::string RewriteVersionInfo(const std::string &block, const std::vector<VersionSetting> &settings,
                               const std::string &stub) {
  size_t length = 0;
  VersionRecord root = ReadRecord(block, 0, block.size(), 1, stub, length);
  if (root.key != u"VS_VERSION_INFO" || root.value.size() < kFixedSize ||
      (Get16(root.value, 0) | Get16(root.value, 2) << 16) != kFixedSignature)
    Damaged(stub);
  for (const VersionSetting &setting : settings) {
    uint32_t high, low;
    // An offset of 0 marks a key with no numeric field; both real offsets are nonzero.
    size_t at = setting.key == "FileVersion" ? kFileVersionAt : setting.key == "ProductVersion" ? kProductVersionAt : 0;
    if (at && DottedNumber(setting, high, low)) {
      std::string fixed;
      Put32(fixed, high);
      Put32(fixed, low);
      root.value.replace(at, 8, fixed);
    }
    // The keys come from kKeys, which are ASCII, so widening each byte gives their UTF-16 form.
    std::u16string key(setting.key.begin(), setting.key.end()), value;
    size_t characters = 0;
    // The result is not checked: CheckVersionSettings must already have accepted this value.
    Utf16(setting.value, value, characters);
    VersionRecord &strings = Child(root, u"StringFileInfo", 1);
    // US English, Unicode, where the stub had no table.
    if (strings.children.empty()) Child(strings, u"040904B0", 1);
    // The text is set in every table the stub has, so each language shows the same value.
    for (VersionRecord &table : strings.children) {
      VersionRecord &text = Child(table, key, 1);
      text.type = 1;
      // The count is in UTF-16 units with the terminator: Demo gives 5, and 10 bytes of value.
      text.valueLength = uint16_t(value.size() + 1);
      text.value.clear();
      for (char16_t c : value + u'\0') Put16(text.value, c);
    }
  }
  return WriteRecord(root);
}
