// The end-of-central-directory record: where it stands in the archive's tail and how much of
// its comment follows it. Pure functions over bytes and numbers, for the extraction, the
// script's reading of the comment (through the extraction's search) and the maker.
#pragma once
#include <stdint.h>

// The record's fixed part, and how far before the archive's end it can stand: its fixed part
// and the longest comment (Info-ZIP's unzip and Python's zipfile look no further either).
enum { END_RECORD_SIZE = 22, END_RECORD_SEARCH_BOUND = END_RECORD_SIZE + 0xFFFF };

// The last place from last down to 0 where bytes holds the four bytes of signature, or -1.
// bytes must hold last + 4 bytes. The signature is a parameter because the program builds it
// at run time: its own bytes must never hold a complete one.
int32_t FindSignatureBackwards(const uint8_t *bytes, int32_t last, const char *signature);

// The end record the extraction takes in the archive's last length bytes (at most
// END_RECORD_SEARCH_BOUND of them): the signature nearest to the end that leaves room for the
// record's fixed part, whatever its comment length says. Its place in tail, or -1. (The
// extraction holds one block of the file at a time and searches the tail block by block with
// FindSignatureBackwards from the same place.)
int32_t FindEndRecordInTail(const uint8_t *tail, uint32_t length, const char *signature);

// The bytes of the comment that follow a record: as many as it records, as far as the archive
// goes (afterRecord: the archive's bytes after the record's fixed part).
uint32_t EndCommentLength(uint32_t recorded, uint64_t afterRecord);
