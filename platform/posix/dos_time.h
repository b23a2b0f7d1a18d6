// An MS-DOS date and time, as ZIP headers store them (local time, two-second steps), in the
// C library's calendar record: one decoding for the Linux platform layer and the console.
#pragma once
#include <stdint.h>
#include <string.h>
#include <time.h>

// The fields as stored, unchecked (a month of 0 gives tm_mon -1); tm_isdst 0, the rest zero.
inline void DosTimeToTm(uint16_t date, uint16_t time, struct tm *when) {
  memset(when, 0, sizeof(*when));
  when->tm_year = 80 + (date >> 9);
  when->tm_mon = ((date >> 5) & 0x0F) - 1;
  when->tm_mday = date & 0x1F;
  when->tm_hour = time >> 11;
  when->tm_min = (time >> 5) & 0x3F;
  when->tm_sec = (time & 0x1F) * 2;
}
