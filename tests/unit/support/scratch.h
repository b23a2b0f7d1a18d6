// A fresh folder per test (making one also resets the front double and the program state), made the current folder (the engine extracts into the current
// folder), with a place beside it for archives, and the helpers to run the engine on a file.
#pragma once
#include "engine/run.h"
#include <map>
#include <string>

struct ScratchFolder {
  ScratchFolder();
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder &) = delete;
  ScratchFolder &operator=(const ScratchFolder &) = delete;

  std::string root;  // holds the archives and the destination; nothing else may appear here
  std::string out;   // the destination: the current folder while the test runs
  std::string previous;
};

// A new folder private to the caller under $TMPDIR (else /tmp), named prefix-XXXXXX; the
// process ends, saying why, when none can be made.
std::string MakeTempFolder(const char *prefix);
void WriteBytes(const std::string &path, const std::string &bytes);
std::string ReadBytes(const std::string &path);
bool PathExists(const std::string &path);
// The bytes themselves when short, else their size and CRC: keeps failure output readable.
std::string Digest(const std::string &bytes);
// Every file below folder with the Digest of its content, keyed by the relative path.
std::map<std::string, std::string> FilesIn(const std::string &folder);
// Open file descriptors of this process (to see that no handle is left open).
int OpenDescriptorCount();
// Every path below folder, relative to it, sorted; folders end with a slash.
std::string ListTree(const std::string &folder);

// One run as the start dialog makes it, with the test double's run record and options: its
// outcome.
RunOutcome RunOnArchive(const std::string &path);
// Writes bytes to root/name and runs the engine on it.
RunOutcome RunOnBytes(const ScratchFolder &scratch, const std::string &bytes, const std::string &name = "a.zip");
