// The records that end the archive, and the ZIP64 extra fields of its entries. ZIP64 is
// written only where a value does not fit its classic field, so that a result of ordinary size
// stays readable by every unzip, old ones too.
#include "maker.h"

namespace {
// The classic field's value: the marker that sends readers to the ZIP64 record when it does not fit.
uint32_t Classic32(uint64_t v) { return v >= kUnset32 ? kUnset32 : uint32_t(v); }
uint32_t Classic16(uint64_t v) { return v >= kUnset16 ? kUnset16 : uint32_t(v); }
}  // namespace

std::string Zip64CentralField(uint64_t size, uint64_t compressed, uint64_t localOffset) {
  std::string values;
  if (size >= kUnset32) Put64(values, size);
  if (compressed >= kUnset32) Put64(values, compressed);
  if (localOffset >= kUnset32) Put64(values, localOffset);
  if (values.empty()) return "";
  std::string field;
  Put16(field, kZip64FieldId);
  Put16(field, uint32_t(values.size()));
  return field + values;
}

std::string Zip64LocalField(uint64_t size, uint64_t compressed) {
  std::string field;
  Put16(field, kZip64FieldId);
  Put16(field, 16);
  Put64(field, size);
  Put64(field, compressed);
  return field;
}

bool NeedsZip64End(const CentralDirectory &central) {
  return central.count >= kUnset16 || central.size >= kUnset32 || central.offset >= kUnset32;
}

std::string EndRecords(const CentralDirectory &central, const std::string &comment) {
  std::string b;
  if (NeedsZip64End(central)) {
    // The ZIP64 end record follows the central directory at once: a reader that finds an
    // archive behind a stub looks for it just before the locator.
    uint64_t recordAt = central.offset + central.size;
    b += "PK\x06\x06";
    Put64(b, 44);  // the size of the rest of the record
    Put16(b, 45);
    Put16(b, 45);
    Put32(b, 0);
    Put32(b, 0);
    Put64(b, central.count);
    Put64(b, central.count);
    Put64(b, central.size);
    Put64(b, central.offset);
    b += "PK\x06\x07";
    Put32(b, 0);
    Put64(b, recordAt);
    Put32(b, 1);
  }
  b += "PK\x05\x06";
  Put16(b, 0);
  Put16(b, 0);
  Put16(b, Classic16(central.count));
  Put16(b, Classic16(central.count));
  Put32(b, Classic32(central.size));
  Put32(b, Classic32(central.offset));
  Put16(b, uint32_t(comment.size()));
  return b + comment;
}
