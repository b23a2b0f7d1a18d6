/*
 * Gives each test a temporary folder, with file helpers for building and inspecting it, and runs
 * the engine on an archive. ScratchFolder's constructor resets the front double, makes root with
 * out inside it, and switches into out. Its destructor switches back and removes root.
 * RunOnArchive resets the run record and extracts from the given path.
 */
#include "support/scratch.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "engine/run.h"
#include "support/front_double.h"
#include "support/zip_builder.h"

namespace fs = std::filesystem;

std::string MakeTempFolder(const char *prefix) {
  const char *temp = getenv("TMPDIR");
  std::string pattern = std::string(temp && *temp ? temp : "/tmp") + "/" + prefix + "-XXXXXX";
  // mkdtemp replaces the XXXXXX in place, so pattern becomes the new folder's path.
  if (!mkdtemp(&pattern[0])) {
    std::perror(pattern.c_str());
    std::abort();
  }
  return pattern;
}

ScratchFolder::ScratchFolder() {
  ResetFrontAndApp();
  root = MakeTempFolder("vsfx-unit");
  out = root + "/out";
  fs::create_directory(out);
  previous = fs::current_path();
  fs::current_path(out);
}

ScratchFolder::~ScratchFolder() {
  // The folder saved by the constructor is restored before root is removed.
  fs::current_path(previous);
  std::error_code error;
  // The owner first gets full rights on everything below root, so folders a test made unreadable
  // or unwritable can still be removed; error codes keep the destructor from throwing.
  for (auto it = fs::recursive_directory_iterator(root, error); it != fs::recursive_directory_iterator();
       it.increment(error))
    fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, error);
  fs::remove_all(root, error);
}

void WriteBytes(const std::string &path, const std::string &bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), std::streamsize(bytes.size()));
}

std::string ReadBytes(const std::string &path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream content;
  content << file.rdbuf();
  return content.str();
}

bool PathExists(const std::string &path) {
  std::error_code error;
  // symlink_status does not follow links, so a dangling symlink counts as existing.
  return fs::symlink_status(path, error).type() != fs::file_type::not_found &&
         fs::symlink_status(path, error).type() != fs::file_type::none;
}

std::string ListTree(const std::string &folder) {
  std::vector<std::string> names;
  for (const auto &item : fs::recursive_directory_iterator(folder)) {
    std::string name = fs::relative(item.path(), folder).string();
    names.push_back(item.is_directory() ? name + "/" : name);
  }
  std::sort(names.begin(), names.end());
  std::string list;
  for (const std::string &name : names) list += name + "\n";
  return list;
}

std::string Digest(const std::string &bytes) {
  // Up to 64 bytes are returned as they are.
  if (bytes.size() <= 64) return bytes;
  char text[64];
  std::snprintf(text, sizeof text, "<%zu bytes, crc %08x>", bytes.size(), Crc32Of(bytes));
  return text;
}

std::map<std::string, std::string> FilesIn(const std::string &folder) {
  std::map<std::string, std::string> files;
  for (const auto &item : fs::recursive_directory_iterator(folder))
    if (item.is_regular_file()) files[fs::relative(item.path(), folder).string()] = Digest(ReadBytes(item.path()));
  return files;
}

int OpenDescriptorCount() {
  int count = 0;
  // The iterator's own descriptor on the folder is counted too, so only the difference between two
  // calls means anything.
  for (const auto &item : fs::directory_iterator("/proc/self/fd")) {
    (void)item;
    ++count;
  }
  return count;
}

RunOutcome RunOnArchive(const std::string &path) {
  ResetRun(&g_run, &g_runOptions);
  // archivePath points into the caller's string, which must outlive the run.
  g_run.archivePath = path.c_str();
  return RunExtraction(&g_run);
}

RunOutcome RunOnBytes(const ScratchFolder &scratch, const std::string &bytes, const std::string &name) {
  // Static so the path RunOnArchive points at stays valid after this returns.
  static std::string path;
  path = scratch.root + "/" + name;
  WriteBytes(path, bytes);
  return RunOnArchive(path);
}
