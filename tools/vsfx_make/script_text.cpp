// The comment script from the options, in the text form the stubs read: code page 437 (OEM)
// as MS-DOS tools wrote it, or UTF-8 after a byte-order mark once a value needs a character
// that code page lacks. Every value the stub would misread is refused.
#include "maker.h"

#include "core/entry_name.h"
#include "platform/platform.h"
#include "ui/script.h"

namespace {
const char kByteOrderMark[] = "\xEF\xBB\xBF";

bool StartsWithMark(const std::string &text) { return text.compare(0, 3, kByteOrderMark) == 0; }

// The OEM text in UTF-8, as the stub reads it.
std::string OemToUtf8(const std::string &oem) {
  std::string back(3 * oem.size() + 1, '\0');
  ConvertOemToUtf8(oem.c_str(), &back[0]);
  back.resize(std::char_traits<char>::length(back.c_str()));
  return back;
}

void CheckValue(const std::string &key, const std::string &value, size_t limit) {
  // A value may hold "=": its line is then read from the key's "=" on, since the text up to the
  // last "=" is no key.
  if (value.find_first_of("\r\n") != std::string::npos)
    throw MakerError("the " + key + " value holds a line break");
  if (value.find('\0') != std::string::npos) throw MakerError("the " + key + " value holds a NUL");
  if (limit && NameCharacterCount(value.c_str(), uint32_t(value.size())) > limit)
    throw MakerError("the " + key + " value is longer than " + std::to_string(limit) + " characters");
  // The stub reads each line in UTF-8, whatever form the comment has, and gives up a longer one.
  if (key.size() + 1 + value.size() >= SCRIPT_LINE_SIZE)
    throw MakerError("the " + key + " value is longer than a script line may be (" +
                     std::to_string(SCRIPT_LINE_SIZE - 1) + " bytes)");
}

std::string ToOem(const std::string &text) {
  std::string oem(3 * text.size() + 1, '\0');
  ConvertAnsiToOem(text.c_str(), &oem[0]);
  oem.resize(std::char_traits<char>::length(oem.c_str()));
  return oem;
}

bool FitsCp437(const std::string &text) { return OemToUtf8(ToOem(text)) == text; }
}  // namespace

std::string Utf8ToCp437(const std::string &text, const std::string &what) {
  std::string oem = ToOem(text);
  if (OemToUtf8(oem) != text) throw MakerError(what + " \"" + text + "\" has characters outside code page 437");
  return oem;
}

std::string BuildScript(const MakerOptions &o, const std::string &existingComment) {
  // The stubs take the comment as a NUL-terminated text: lines after a NUL, the maker's own
  // among them, would never run.
  if (existingComment.find('\0') != std::string::npos)
    throw MakerError("the archive's comment holds a NUL byte, where the stub would stop reading "
                     "its script");
  std::vector<std::pair<std::string, std::string>> lines;
  if (!o.title.empty()) lines.push_back({"Title", o.title});
  for (const std::string &text : o.texts) lines.push_back({"Text", text});
  if (o.hasPath) lines.push_back({"Path", o.path});
  if (o.overwrite) lines.push_back({"Overwrite", "1"});
  if (!o.setup.empty()) lines.push_back({"Setup", o.setup});
  if (o.tempMode) lines.push_back({"TempMode", "1"});
  if (o.silent) lines.push_back({"Silent", "1"});

  bool utf8 = StartsWithMark(existingComment);
  for (const auto &[key, value] : lines) {
    CheckValue(key, value, key == "Path" || key == "Setup" ? LAUNCH_CHARS_MAX : 0);
    utf8 = utf8 || !FitsCp437(value);
  }
  // A comment of MS-DOS origin keeps its meaning in a UTF-8 script: it is converted as the
  // stub would read it.
  std::string script = existingComment;
  if (utf8 && !StartsWithMark(script) && !lines.empty()) script = kByteOrderMark + OemToUtf8(script);
  for (const auto &[key, value] : lines) {
    if (script.size() > (utf8 ? 3u : 0u) && script.back() != '\n' && script.back() != '\r') script += "\r\n";
    script += key + "=" + (utf8 ? value : Utf8ToCp437(value, "the " + key + " value")) + "\r\n";
  }
  return script;
}
