// The extra field of a ZIP header: a run of records, each an id, a length and that many bytes
// of data. One walk with one bounds check for every reader of it.
#pragma once
#include <stdint.h>

// The data of the next record with the id, looking from *at (0 for the first record) on; its
// size in *size and *at moved past it. Null when there is none: the walk ends at the end of
// the field's length bytes, and at a record that runs past them, which is no record (nor is
// anything after it). extra may be null (a field that could not be held in memory): then
// there is none.
const uint8_t *FindExtraRecord(const uint8_t *extra, uint32_t length, uint32_t id, uint32_t *at,
                               uint32_t *size);
