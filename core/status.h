// Status codes of the engine's steps that read the archive (the input, the headers, the
// locate step and the entry loop). A run keeps the worst it met (the numerically larger);
// ResultOfRun (engine/run.h) turns that into the run's outcome.
#pragma once

enum {
  ST_OK = 0,
  ST_WARN = 1,
  ST_ERROR = 2,
  ST_FATAL = 3,
  ST_NOMEM = 4,
  ST_PASSWORDMEM = 5,
  ST_DECODEMEM = 6,
  ST_NOARCHIVE = 9,
  ST_PATHMEM = 10,
  ST_NOENTRIES = 11,
  ST_CANNOT_WRITE = 50,  // an entry's file could not be created, or a write to it failed (a full disk)
  ST_EOF = 51,
  ST_ISFOLDER = 76,
  ST_UNSUPPORTED = 81,
  ST_ALLWRONGPASSWORD = 82,
  ST_BADMODE = 99,
};
