// A fuzzer's scratch files: in a folder private to the process (under TMPDIR), made at the
// first call and removed when the process exits.
#pragma once
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

inline std::string &FuzzScratchFolder() {
  static std::string folder;
  return folder;
}

inline void RemoveFuzzScratchFolder() {
  std::error_code error;
  std::filesystem::remove_all(FuzzScratchFolder(), error);
}

// The path of name in the scratch folder; kind names the folder (vsfx-fuzz-KIND-XXXXXX).
inline std::string ScratchFile(const char *kind, const char *name) {
  std::string &folder = FuzzScratchFolder();
  if (folder.empty()) {
    const char *temp = getenv("TMPDIR");
    std::string pattern = std::string(temp && *temp ? temp : "/tmp") + "/vsfx-fuzz-" + kind + "-XXXXXX";
    if (!mkdtemp(&pattern[0])) {
      std::perror(pattern.c_str());
      abort();
    }
    folder = pattern;
    atexit(RemoveFuzzScratchFolder);
  }
  return folder + "/" + name;
}
