// vsfx-make: one command from a ZIP archive or a folder to a self-extracting file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "maker.h"

namespace fs = std::filesystem;

namespace {

const char kHelp[] =
    "Usage: vsfx-make -o OUT [options] INPUT\n"
    "\n"
    "Builds a self-extracting file OUT from a stub and INPUT, which is a ZIP archive (its\n"
    "entries are kept as they are, its comment starts the script) or a folder (zipped here:\n"
    "deflated, with folders, times and the read-only attribute).\n"
    "\n"
    "Options:\n"
    "  -o OUT            the file to write; nothing is left there unless all went well\n"
    "  --stub KIND       win32, win64, linux or a stub file; default: win32 when OUT ends\n"
    "                    in .exe, else linux (win64: the same Windows program for x86-64).\n"
    "                    The stubs are looked for beside vsfx-make (build tree)\n"
    "                    and in <prefix>/lib/vsfx (installed).\n"
    "  --title T         caption of the start dialog (script line Title=T)\n"
    "  --text LINE       a line of text shown before extraction; may be repeated (Text=LINE)\n"
    "  --path P          default destination (Path=P): .\\sub is relative to the current\n"
    "                    folder, \\Data or D:\\Data are used as they are, a plain name goes\n"
    "                    under the program-files folder (/opt or ~/.local/opt on Linux)\n"
    "  --silent          extract at once, without asking (Silent=1)\n"
    "  --overwrite       replace existing files without asking (Overwrite=1)\n"
    "  --setup CMD       run CMD in the destination after a successful extraction (Setup=CMD)\n"
    "  --tempmode        extract into a fresh temp folder, run the setup program, wait for\n"
    "                    it and remove the folder (TempMode=1)\n"
    "  --password PW     encrypt the files of a folder INPUT with traditional ZIP encryption\n"
    "                    (weak: it keeps out the curious, not an attacker); for a ZIP INPUT\n"
    "                    it is only used to check the result\n"
    "  --help            this text\n"
    "\n"
    "Refused, each with a message: values holding \"=\" or a line break, Setup or Path values\n"
    "longer than 259 characters, names or values outside code page 437, a script that would\n"
    "not start in the last 32 KB of OUT, a result of 2 GB or more, ZIP64 archives, an archive\n"
    "comment with a NUL byte, TempMode without a Setup command, an archive that hides another\n"
    "end record where the stub would take it.\n"
    "\n"
    "Exit status: 0 when OUT was written and checked; 1 otherwise, with a message on stderr.\n"
    "Interrupted by SIGINT, SIGTERM or SIGHUP, it removes what it wrote and ends by the signal.\n";

std::string TakeValue(int &i, int argc, char **argv) {
  if (i + 1 >= argc) throw MakerError(std::string("the option ") + argv[i] + " needs a value");
  return argv[++i];
}

// Returns false when --help was asked for.
bool ParseOptions(int argc, char **argv, MakerOptions &o) {
  for (int i = 1; i < argc; i++) {
    std::string a = argv[i];
    if (a == "--help" || a == "-h") return false;
    if (a == "-o") o.output = TakeValue(i, argc, argv);
    else if (a == "--stub") o.stub = TakeValue(i, argc, argv);
    else if (a == "--title") o.title = TakeValue(i, argc, argv);
    else if (a == "--text") o.texts.push_back(TakeValue(i, argc, argv));
    else if (a == "--path") { o.path = TakeValue(i, argc, argv); o.hasPath = true; }
    else if (a == "--silent") o.silent = true;
    else if (a == "--overwrite") o.overwrite = true;
    else if (a == "--setup") o.setup = TakeValue(i, argc, argv);
    else if (a == "--tempmode") o.tempMode = true;
    else if (a == "--password") { o.password = TakeValue(i, argc, argv); o.hasPassword = true; }
    else if (a.size() > 1 && a[0] == '-') throw MakerError("unknown option " + a + " (see --help)");
    else if (o.input.empty()) o.input = a;
    else throw MakerError("more than one INPUT: " + o.input + " and " + a);
  }
  if (o.output.empty()) throw MakerError("no output file: give -o OUT (see --help)");
  if (o.input.empty()) throw MakerError("no INPUT archive or folder (see --help)");
  if (o.hasPassword && (o.password.empty() || o.password.size() > 80))
    throw MakerError("the password must have 1 to 80 characters");
  if (o.hasPassword && o.password.find_first_of("\r\n") != std::string::npos)
    throw MakerError("the password holds a line break");
  return true;
}

// Writes bytes to a new temporary file beside path; returns its name.
std::string WriteBeside(const std::string &path, const std::string &bytes) {
  std::string name = path + ".vsfx-make-XXXXXX";
  int fd = CreateTemporaryFile(name);
  if (fd < 0) throw MakerError("cannot write beside " + path + ": " + std::strerror(errno));
  auto fail = [&](const std::string &what) {
    std::string reason = std::strerror(errno);
    close(fd);
    RemoveTemporary(name);
    throw MakerError(what + ": " + reason);
  };
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) fail("cannot write " + path);
    done += size_t(n);
  }
  if (fchmod(fd, 0755) != 0 || fsync(fd) != 0) fail("cannot write " + path);
  if (close(fd) != 0) {
    std::string reason = std::strerror(errno);
    RemoveTemporary(name);
    throw MakerError("cannot write " + path + ": " + reason);
  }
  return name;
}

int Make(const MakerOptions &o, char **argv) {
  std::string stubPath = FindStub(o.stub, o.output, argv[0]);
  std::string stub = ReadFileBytes(stubPath);
  bool fromFolder = fs::is_directory(o.input);
  if (!fromFolder && !fs::is_regular_file(o.input))
    throw MakerError(o.input + " is neither a ZIP archive nor a folder");
  Archive archive = fromFolder ? ZipFolder(o.input, o) : ReadZipArchive(o.input);
  if (archive.entries.empty()) throw MakerError(o.input + " holds nothing to extract");

  std::string script = BuildScript(o, archive.comment);
  // The stub reads its script from the last 32 KB of the file, and the record must not
  // stand on the first byte of that window.
  if (script.size() > 32745)
    throw MakerError("the script is " + std::to_string(script.size()) +
                     " bytes; the stub reads at most 32745 from the end of the file");
  if (stub.size() + archive.bytes.size() + script.size() >= 0x80000000u)
    throw MakerError("the result would be 2 GB or larger");
  std::string result = stub + WithComment(archive, script, uint32_t(stub.size()));
  if (result.size() >= 0x80000000u) throw MakerError("the result would be 2 GB or larger");

  std::string temporary = WriteBeside(o.output, result);
  try {
    VerifyResult(temporary, archive, script, o);
  } catch (...) {
    RemoveTemporary(temporary);
    throw;
  }
  if (MoveTemporary(temporary, o.output) != 0) {
    std::string reason = std::strerror(errno);
    RemoveTemporary(temporary);
    throw MakerError("cannot write " + o.output + ": " + reason);
  }
  std::printf("%s: %zu entries, %zu bytes, stub %s\n", o.output.c_str(), archive.entries.size(),
              result.size(), stubPath.c_str());
  return 0;
}

}  // namespace

std::string ReadFileBytes(const std::string &path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw MakerError("cannot read " + path);
  std::ostringstream content;
  content << file.rdbuf();
  return content.str();
}

int main(int argc, char **argv) {
  RemoveTemporariesOnInterrupt();
  try {
    MakerOptions options;
    if (!ParseOptions(argc, argv, options)) {
      std::fputs(kHelp, stdout);
      return 0;
    }
    return Make(options, argv);
  } catch (const MakerError &error) {
    std::fprintf(stderr, "vsfx-make: %s\n", error.what());
    return 1;
  } catch (const std::exception &error) {
    std::fprintf(stderr, "vsfx-make: %s\n", error.what());
    return 1;
  }
}
