// SOURCE_DATE_EPOCH, the reproducible-builds convention: a build that sets it gets the same
// bytes from the same tree checked out at another time. The file times are the only thing the
// maker stores that a checkout changes: each is clamped to the given time, as
// `tar --clamp-mtime` does (later times become it, earlier ones stay), so that an older file
// keeps a time a person can still read.
#include <cstdlib>

#include "maker.h"

LatestTime LatestTimeFromEnvironment() {
  LatestTime latest;
  const char *value = std::getenv("SOURCE_DATE_EPOCH");
  if (!value) return latest;
  // Decimal digits alone: a sign, a blank, a fraction or a date would each be read some other
  // way by another tool, and the point of the variable is that every tool reads it alike.
  // 18 digits stay within 64 bits and far beyond the last time a DOS date holds (2107).
  const std::string text = value;
  if (text.empty() || text.size() > 18 || text.find_first_not_of("0123456789") != std::string::npos)
    throw MakerUsageError("SOURCE_DATE_EPOCH must be a decimal number of seconds since 1970, not \"" + text +
                          "\" (unset it to keep the files' own times)");
  latest.set = true;
  latest.seconds = std::strtoll(text.c_str(), nullptr, 10);
  return latest;
}

void ClampTimes(std::vector<FolderItem> &items, const LatestTime &latest) {
  if (!latest.set) return;
  for (FolderItem &item : items)
    if (item.modified > latest.seconds) item.modified = latest.seconds;
}
