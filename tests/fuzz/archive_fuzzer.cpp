// A whole extraction run on an arbitrary module file, with the test-double front (every prompt
// cancelled or refused), extracting into a scratch folder that is emptied after each run.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "engine/session.h"
#include "support/front_double.h"

namespace fs = std::filesystem;

namespace {

struct Scratch {
  std::string root, out, module;
  Scratch() {
    char templ[] = "/tmp/vsfx-fuzz-archive-XXXXXX";
    root = mkdtemp(templ);
    out = root + "/out";
    module = root + "/module.bin";
    fs::create_directory(out);
    fs::current_path(out);
  }
  void Empty() const {
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(out, error); it != fs::recursive_directory_iterator();
         it.increment(error))
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, error);
    for (const auto &item : fs::directory_iterator(out, error)) fs::remove_all(item.path(), error);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const Scratch scratch;
  FILE *file = std::fopen(scratch.module.c_str(), "wb");
  std::fwrite(data, 1, size, file);
  std::fclose(file);

  ResetFrontAndApp();
  ResetSession();
  g_session.archivePath = scratch.module.c_str();
  RunExtraction();
  MemFree(g_session.extraField);
  g_session.extraField = nullptr;
  scratch.Empty();
  return 0;
}
