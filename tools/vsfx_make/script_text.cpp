// The comment script from the options, in the code page the stub reads it in (OEM, 437),
// refusing every value the stub would misread.
#include "maker.h"

#include "platform/platform.h"

std::string Utf8ToCp437(const std::string &text, const std::string &what) {
  std::string oem(3 * text.size() + 1, '\0');
  ConvertAnsiToOem(text.c_str(), &oem[0]);
  oem.resize(std::char_traits<char>::length(oem.c_str()));
  std::string back(3 * oem.size() + 1, '\0');
  ConvertOemToAnsi(oem.c_str(), &back[0]);
  back.resize(std::char_traits<char>::length(back.c_str()));
  if (back != text) throw MakerError(what + " \"" + text + "\" has characters outside code page 437");
  return oem;
}

namespace {
void CheckValue(const std::string &key, const std::string &value, size_t limit) {
  if (value.find('=') != std::string::npos)
    throw MakerError("the " + key + " value \"" + value +
                     "\" holds \"=\": the stub splits a script line at its last \"=\"");
  if (value.find_first_of("\r\n") != std::string::npos)
    throw MakerError("the " + key + " value holds a line break");
  if (value.find('\0') != std::string::npos) throw MakerError("the " + key + " value holds a NUL");
  if (limit && value.size() > limit)
    throw MakerError("the " + key + " value is longer than " + std::to_string(limit) + " characters");
}
}  // namespace

std::string BuildScript(const MakerOptions &o, const std::string &existingComment) {
  // The stubs take the comment as a NUL-terminated text: lines after a NUL, the maker's own
  // among them, would never run.
  if (existingComment.find('\0') != std::string::npos)
    throw MakerError("the archive's comment holds a NUL byte, where the stub would stop reading "
                     "its script");
  std::string script = existingComment;
  auto add = [&](const std::string &key, const std::string &value, size_t limit) {
    CheckValue(key, value, limit);
    std::string oem = Utf8ToCp437(value, "the " + key + " value");
    if (!script.empty() && script.back() != '\n' && script.back() != '\r') script += "\r\n";
    script += key + "=" + oem + "\r\n";
  };
  if (!o.title.empty()) add("Title", o.title, 0);
  for (const std::string &text : o.texts) add("Text", text, 0);
  if (o.hasPath) add("Path", o.path, 259);
  if (o.overwrite) add("Overwrite", "1", 0);
  if (!o.setup.empty()) add("Setup", o.setup, 259);
  if (o.tempMode) add("TempMode", "1", 0);
  if (o.silent) add("Silent", "1", 0);
  return script;
}
