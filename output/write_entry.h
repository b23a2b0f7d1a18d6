// The output side of one entry: the file (or link) the data goes to, and the window flush
// every decoder writes through.
#pragma once
#include <stdint.h>

// Creates what the entry's data goes to: a new file beside the target, or, for a link entry
// on a system that makes links, a buffer for its target. ST_OK, ST_ERROR (no memory, logged)
// or ST_DISKFULL (the file cannot be created, logged). Nothing for a check-only run.
int OpenEntryOutput();
// Adds count bytes of the entry's data: to the CRC-32 and the progress count, and to the file
// (or the link's target). 0, or ST_DISKFULL once a write failed.
int FlushWindow(const uint8_t *data, uint32_t count);
// Closes the file and gives it the entry's times, attributes and mode.
void CloseEntryOutput();
// The whole, checked entry takes the target's place (a link is made). ST_OK, or ST_ERROR
// logged, with nothing left behind.
int KeepEntryOutput();
// What was made for an entry that failed goes.
void DropEntryOutput();
// Releases a link's target buffer; called once per entry, whatever happened.
void ReleaseEntryOutput();
void DeleteOutputFile(const char *path);
