// Entry names as the program holds them: UTF-8, at most NAME_CHARS_MAX characters.
#pragma once
#include "core/current_entry.h"

// Takes the length bytes just read into entry->name as the central header's name: keeps their
// CRC-32 for the Unicode Path extra field, converts an OEM name to UTF-8, marks a name flagged
// as UTF-8 that is not (its bad bytes shown as '?') and a name with a NUL inside unsafe, and a
// name of more than NAME_CHARS_MAX characters too long (cut there for the messages). ST_WARN
// when the name was cut, else ST_OK.
int DecodeEntryName(CurrentEntry *entry, uint32_t length);
// Replaces entry->name by the name of an Info-ZIP Unicode Path field (0x7075, version 1) in
// the extra field just read, when the field's CRC-32 is that of the header's name.
// ST_WARN when that name was cut, else ST_OK.
int ApplyUnicodePathField(CurrentEntry *entry, const uint8_t *extra, uint32_t length);
// Characters of a UTF-8 text as Windows counts them (UTF-16 units) in its first bytes bytes.
uint32_t NameCharacterCount(const char *text, uint32_t bytes);
