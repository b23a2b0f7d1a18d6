// A whole extraction run on an arbitrary module file, with the test-double front (every prompt
// cancelled or refused), extracting into a scratch folder that is emptied after each run. The
// scratch folder is private to the process (under TMPDIR) and removed when it exits.
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "engine/run.h"
#include "support/front_double.h"

namespace fs = std::filesystem;

namespace {

// Extraction may leave read-only files and folders; they must still go.
void MakeWritable(const std::string &folder) {
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(folder, error); !error && it != fs::recursive_directory_iterator();
       it.increment(error))
    fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, error);
}

std::string scratchRoot;

void RemoveScratch() {
  std::error_code error;
  fs::current_path(fs::temp_directory_path(error), error);
  MakeWritable(scratchRoot);
  fs::remove_all(scratchRoot, error);
}

struct Scratch {
  std::string root, out, module;
  Scratch() {
    const char *temp = getenv("TMPDIR");
    std::string pattern = std::string(temp && *temp ? temp : "/tmp") + "/vsfx-fuzz-archive-XXXXXX";
    if (!mkdtemp(&pattern[0])) {
      std::perror(pattern.c_str());
      abort();
    }
    root = fs::absolute(pattern).string();
    scratchRoot = root;
    atexit(RemoveScratch);
    out = root + "/out";
    module = root + "/module.bin";
    fs::create_directory(out);
    fs::current_path(out);
  }
  void Empty() const {
    MakeWritable(out);
    std::error_code error;
    for (const auto &item : fs::directory_iterator(out, error)) fs::remove_all(item.path(), error);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const Scratch scratch;
  FILE *file = std::fopen(scratch.module.c_str(), "wb");
  if (!file || std::fwrite(data, 1, size, file) != size || std::fclose(file) != 0) {
    std::perror(scratch.module.c_str());
    abort();  // a run on a half-written module would test nothing
  }

  ResetFrontAndApp();
  ResetRun(&g_run, &g_runOptions);
  g_run.archivePath = scratch.module.c_str();
  RunExtraction(&g_run);
  scratch.Empty();
  return 0;
}
