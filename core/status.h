// Status codes of the engine's steps that read the archive (the input, the headers, the locate
// step and the entry step). Their order is their weight: a step that reads several fields
// keeps the worst (the numerically larger), and a caller goes on past ST_WARN (a name cut, a
// field that could not be kept) but not past a worse one. What a whole run came to is a
// RunOutcome (engine/run.h).
#pragma once

enum {
  ST_OK = 0,
  ST_WARN = 1,
  ST_ERROR = 2,
  ST_FATAL = 3,
  ST_NOMEM = 4,
  ST_DECODEMEM = 6,
  ST_NOARCHIVE = 9,
  ST_CANNOT_WRITE = 50,  // an entry's file could not be created, or a write to it failed (a full disk)
  ST_EOF = 51,
  ST_ISFOLDER = 76,
};
