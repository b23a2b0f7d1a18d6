// vsfx-make: one command from a ZIP archive or a folder to a self-extracting file.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "core/version.h"
#include "maker.h"
#include "maker_platform.h"

namespace fs = std::filesystem;

namespace {

// Printed unchanged by MakerMain for --help or -h. Its exit statuses follow MakerMain's catches: a
// MakerUsageError gives 2, and a MakerError or any other std::exception gives 1.
const char kHelp[] =
    "Usage: vsfx-make -o OUT [options] INPUT\n"
    "\n"
    "Builds a self-extracting file OUT from a stub and INPUT, which is a ZIP archive (its\n"
    "entries are kept as they are, its comment starts the script) or a folder (zipped here:\n"
    "deflated on all cores, with folders, times, Unix permissions and the read-only\n"
    "attribute, symbolic links as links; names that are not plain ASCII in UTF-8). ZIP64\n"
    "records are written where sizes, offsets or the number of entries need them. On a\n"
    "terminal a progress line shows how far it is.\n"
    "\n"
    "Options:\n"
    "  -o OUT            the file to write; nothing is left there unless all went well\n"
    "  --stub KIND       win32, win64, linux, linux-arm64 or a stub file; default: win32\n"
    "                    when OUT ends in .exe, else linux (win64: the same Windows program\n"
    "                    for x86-64; linux-arm64: the Linux one for 64-bit ARM).\n"
    "                    The stubs are looked for beside vsfx-make (build tree)\n"
    "                    and in <prefix>/lib/vsfx (installed); vsfx-make.exe looks\n"
    "                    in its own folder (vsfx.exe, vsfx64.exe, vsfx, vsfx-arm64).\n"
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
    "  --threads N       compress with N threads (default: one per core); the result is\n"
    "                    the same for any N\n"
    "  --dereference     store what the symbolic links in a folder INPUT point to (a file's\n"
    "                    content, a folder's tree) instead of the links themselves\n"
    "                    (vsfx-make.exe always does, for links and junctions alike)\n"
    "  --admin           a Windows stub asks for elevation when started (its manifest says\n"
    "                    requireAdministrator instead of asInvoker)\n"
    "  --icon FILE.ico   a Windows stub shows the images of FILE.ico as its icon\n"
    "  --version KEY=VALUE  a text of a Windows stub's version resource (file properties,\n"
    "                    the UAC prompt); may be repeated. KEY is CompanyName,\n"
    "                    ProductName, FileDescription, FileVersion, ProductVersion,\n"
    "                    LegalCopyright, OriginalFilename or InternalName; a FileVersion or\n"
    "                    ProductVersion of 1 to 4 dotted numbers (each up to 65535) sets\n"
    "                    the numeric version too; keys not given keep the stub's text\n"
    "  -q, --quiet       no progress line and no result line; errors and warnings are\n"
    "                    still shown on stderr\n"
    "  --version         alone on the line: print the version of vsfx-make\n"
    "  --help            this text\n"
    "\n"
    "A script whose values all fit code page 437 is written in it, as MS-DOS tools did; else\n"
    "it is written in UTF-8 after a byte-order mark, which both stubs read.\n"
    "\n"
    "Refused, each with a message: values holding a line break, Setup or Path values\n"
    "longer than 259 characters, lines longer than 4095 bytes, a script longer than a\n"
    "ZIP comment (65,535 bytes), encrypted archives without --password,\n"
    "AES or other methods than stored and deflated, an archive comment with a NUL byte,\n"
    "TempMode without a Setup command, an archive that hides another end record where the\n"
    "stub would take it, OUT that is INPUT or lies in the folder INPUT, -o - (standard\n"
    "output: the result is checked in its file), a stub that is no ELF or PE program,\n"
    "a symbolic link that the Linux stub would not make (absolute, or leading out of the\n"
    "destination), with --dereference a link to nothing or a loop of folders, an icon\n"
    "file that is no .ico or has an image missing or cut short, an unknown version key, a\n"
    "version value with a control character or over 255 characters, a version of digits\n"
    "and dots that is no 1 to 4 numbers up to 65535.\n"
    "\n"
    "SOURCE_DATE_EPOCH (seconds since 1970), when set, is the latest file time stored for a\n"
    "folder INPUT: later times become it, so a tree checked out anew gives the same bytes\n"
    "(in the same time zone: DOS times are local; not with --password, whose encryption\n"
    "headers are random).\n"
    "\n"
    "Exit status: 0 when OUT was written and checked; 2 for --admin, --icon or --version\n"
    "with a stub that is no Windows program, for a SOURCE_DATE_EPOCH that is no decimal\n"
    "number, and for --version with no KEY=VALUE after it and other words on the line;\n"
    "1 otherwise, with a message on stderr.\n"
    "Interrupted by SIGINT, SIGTERM or SIGHUP (Ctrl-C on Windows), it removes what it wrote\n"
    "and ends by the signal.\n";

// Moves i onto the value, so the caller's loop steps past it. An option given as the last word
// throws; for args {"-o"}, i is 0 and 0 + 1 >= 1.
std::string TakeValue(size_t &i, const std::vector<std::string> &args) {
  if (i + 1 >= args.size()) throw MakerError("the option " + args[i] + " needs a value");
  return args[++i];
}

// Only one to three plain digits get through, so std::stoi cannot overflow or meet a sign or a
// space. For example, "1000" fails the size test, "+4" fails the digit test, and "0" or "000"
// fails the test for less than 1.
unsigned Threads(const std::string &value) {
  if (value.empty() || value.size() > 3 || value.find_first_not_of("0123456789") != std::string::npos ||
      std::stoi(value) < 1)
    throw MakerError("--threads takes a number from 1 to 999");
  return unsigned(std::stoi(value));
}

// A version resource's field, as "--version KEY=VALUE" sets one for the Windows program;
// --version alone asks for the maker's own version, and with any other word after it the
// command line is refused.
bool IsVersionField(const std::string &word) {
  // True for "CompanyName=X", false for "=X" (the '=' is first) and for "--title=x" (a leading
  // '-'). Because of the '-' test, an option that follows --version is never taken as its setting.
  size_t equals = word.find('=');
  return equals != std::string::npos && equals != 0 && word[0] != '-';
}

// What ParseOptions asks MakerMain to do: build OUT, print the help or print the version.
enum class Request { kMake, kHelp, kVersion };

// One pass from left to right, so an error in an earlier word wins over a later --help. For
// example, "--bogus --help" fails as an unknown option, while "--help --bogus" prints the help. A
// value option given twice keeps its last value; --text and --version KEY=VALUE collect every one.
// A single "-" does not count as an option, so it is taken as INPUT.
Request ParseOptions(const std::vector<std::string> &args, MakerOptions &o) {
  for (size_t i = 0; i < args.size(); i++) {
    const std::string &a = args[i];
    if (a == "--help" || a == "-h") return Request::kHelp;
    // This branch takes every --version that is not followed by a word passing IsVersionField. The
    // later --version branch therefore only sees a valid KEY=VALUE after it.
    if (a == "--version" && !(i + 1 < args.size() && IsVersionField(args[i + 1]))) {
      // Alone it prints the version; anywhere else it was meant to set one ("--version KEY
      // VALUE", an empty "$VAR"), and a status 0 would tell a build script an OUT was written.
      if (args.size() == 1) return Request::kVersion;
      // A usage error, so the exit status is 2 rather than the 0 that printing the version would
      // give.
      throw MakerUsageError(i + 1 < args.size()
                                ? "--version takes KEY=VALUE, not \"" + args[i + 1] +
                                      "\" (alone on the line it prints the version of vsfx-make)"
                                : "--version at the end takes no KEY=VALUE (alone on the line it prints the "
                                  "version of vsfx-make)");
    }
    // Each value option takes the next word whatever it looks like, so "-o --silent" writes to a
    // file named "--silent".
    if (a == "-o") o.output = TakeValue(i, args);
    else if (a == "--stub") o.stub = TakeValue(i, args);
    else if (a == "--title") o.title = TakeValue(i, args);
    else if (a == "--text") o.texts.push_back(TakeValue(i, args));
    else if (a == "--path") { o.path = TakeValue(i, args); o.hasPath = true; }
    else if (a == "--silent") o.silent = true;
    else if (a == "--overwrite") o.overwrite = true;
    else if (a == "--setup") o.setup = TakeValue(i, args);
    else if (a == "--tempmode") o.tempMode = true;
    else if (a == "--password") { o.password = TakeValue(i, args); o.hasPassword = true; }
    else if (a == "--threads") o.threads = Threads(TakeValue(i, args));
    else if (a == "--dereference") o.dereference = true;
    else if (a == "--admin") o.admin = true;
    else if (a == "--icon") o.icon = TakeValue(i, args);
    else if (a == "--version") {  // before KEY=VALUE, as told above
      // The guard at the top of the loop has proved that args[i + 1] exists and holds an '=' that
      // is not its first character. So ++i stays in range and equals is never npos here.
      const std::string &setting = args[++i];
      size_t equals = setting.find('=');
      // Split at the first '=': "FileDescription=a=b" gives the key "FileDescription" and the
      // value "a=b".
      o.versions.push_back({setting.substr(0, equals), setting.substr(equals + 1)});
    }
    else if (a == "-q" || a == "--quiet") o.quiet = true;
    else if (a.size() > 1 && a[0] == '-') throw MakerError("unknown option " + a + " (see --help)");
    else if (o.input.empty()) o.input = a;
    else throw MakerError("more than one INPUT: " + o.input + " and " + a);
  }
  // Checked after the loop, so -o and INPUT may come in any order among the options.
  if (o.output.empty()) throw MakerError("no output file: give -o OUT (see --help)");
  if (o.input.empty()) throw MakerError("no INPUT archive or folder (see --help)");
  // size() counts UTF-8 bytes, not characters. A password of 27 three-byte characters is 81 bytes
  // and is refused.
  if (o.hasPassword && (o.password.empty() || o.password.size() > 80))
    throw MakerError("the password must have 1 to 80 characters");
  // Only checked when --password was given. A CR or an LF anywhere in it is refused.
  if (o.hasPassword && o.password.find_first_of("\r\n") != std::string::npos)
    throw MakerError("the password holds a line break");
  return Request::kMake;
}

// LastErrorText is read when this throws, so call it straight after the failing call, before
// anything else can change the system's last error.
[[noreturn]] void FailOnFile(const std::string &what, const std::string &path) {
  throw MakerError(what + " " + path + ": " + LastErrorText());
}

// OUT must not be INPUT (by any name: a link, another path) nor lie in the folder INPUT:
// the result would replace what it is made of, or be zipped into itself.
void CheckOutputIsNotInput(const MakerOptions &o, const PathInfo &input, bool fromFolder) {
  // OUT's path is looked at through links, so an OUT that is a link to INPUT, or another path to
  // the same file, has the same identity. An OUT that does not yet exist skips this test.
  PathInfo output;
  bool loop = false;
  if (LookAtPath(o.output, true, output, loop) && output.kind != PathKind::kAbsent &&
      output.identity == input.identity)
    throw MakerError("the output " + o.output + " is the input " + o.input + ": give another -o");
  // A ZIP INPUT is a single file, so the identity test above is enough.
  if (!fromFolder) return;
  std::error_code error;
  // The folder is resolved through its links. OUT's folder is resolved with weakly_canonical,
  // which also works when part of that path does not exist yet. When these cannot be resolved, the
  // containment check is skipped.
  fs::path folder = fs::canonical(PathOf(o.input), error);
  fs::path place = fs::weakly_canonical(fs::absolute(PathOf(o.output)).parent_path(), error);
  if (error) return;
  // Climbs from OUT's folder to the root and stops where parent_path() no longer changes the path.
  // With INPUT /a/src and OUT /a/src/b/x.run, the climb starts at /a/src/b, then meets /a/src and
  // throws.
  for (fs::path at = place;; at = at.parent_path()) {
    if (at == folder)
      throw MakerError("the output " + o.output + " lies in the folder " + o.input +
                       " that it is made from: write it elsewhere");
    if (at == at.parent_path()) break;
  }
}

// The stub as it is, but for the manifest's level when it is to be raised.
void CopyStub(const std::string &stubPath, const LevelPatch *level, OutputFile &out) {
  // The level's offset counts from the stub's first byte; adding start turns it into a position in
  // the output.
  uint64_t start = OutputPosition(out);
  std::ifstream stub(PathOf(stubPath), std::ios::binary);
  if (!stub) throw MakerError("cannot read " + stubPath);
  // Copied in pieces of 1 MiB. The gcount() test also writes the last, short piece, whose read
  // fails at the end of the file.
  std::string piece(1 << 20, '\0');
  while (stub.read(&piece[0], std::streamsize(piece.size())) || stub.gcount() > 0)
    OutputWrite(out, piece.data(), size_t(stub.gcount()));
  // bad() tells a read error apart from the ordinary end of the file that stops the loop.
  if (stub.bad()) throw MakerError("cannot read " + stubPath);
  // The manifest patch is applied only after the whole stub has been written, over bytes already
  // in the output.
  if (level) OutputPatch(out, start + level->offset, level->bytes);
}

int Make(const MakerOptions &o) {
  // Make checks everything it can before it creates a file: stub kind, options that need a Windows
  // stub, INPUT, OUT against INPUT, the entries, the names and the script. Only then does it write
  // the stub, the entries and the end records into a temporary file beside OUT, verify that file
  // and move it onto OUT. Any failure after the temporary file exists removes it.
  if (o.output == "-")
    throw MakerError("-o - is not supported: the result is checked before it is moved into place, "
                     "which needs a file; give a file name");
  // Read before any other work, so a bad SOURCE_DATE_EPOCH stops the run before the stub is looked
  // for.
  const LatestTime latest = LatestTimeFromEnvironment();
  std::string stubPath = FindStub(o.stub, o.output);
  const bool windowsStub = CheckStubFile(stubPath) == StubKind::kPe;
  if (o.admin && !windowsStub)
    throw MakerUsageError("--admin raises a Windows program's manifest; the stub " + stubPath +
                          " is no Windows program (give --stub win32, win64 or an .exe OUT)");
  // A branded stub gets its level raised inside BrandedStub. So the level is looked for in the
  // stub file only when --admin comes without branding.
  const bool branding = !o.icon.empty() || !o.versions.empty();
  if (branding && !windowsStub)
    throw MakerUsageError(std::string(o.icon.empty() ? "--version" : "--icon") +
                          " changes a Windows program's resources; the stub " + stubPath +
                          " is no Windows program (give --stub win32, win64 or an .exe OUT)");
  // A branded stub is made whole in memory, its level raised there for --admin.
  std::string branded;
  if (branding) branded = BrandedStub(stubPath, o);
  LevelPatch level;
  if (o.admin && !branding) level = FindLevelToRaise(stubPath);
  PathInfo inputInfo;
  bool loop = false;
  // INPUT is looked at through links, so a link to a folder is zipped as that folder. A loop of
  // links fails with the system's error text.
  if (!LookAtPath(o.input, true, inputInfo, loop) || loop) FailOnFile("cannot read", o.input);
  if (inputInfo.kind == PathKind::kAbsent) throw MakerError(o.input + " does not exist");
  bool fromFolder = inputInfo.kind == PathKind::kFolder;
  if (!fromFolder && inputInfo.kind != PathKind::kFile)
    throw MakerError(o.input + " is neither a ZIP archive nor a folder");
  CheckOutputIsNotInput(o, inputInfo, fromFolder);

  // Everything the stub would refuse is refused here, before a byte is written or compressed.
  std::vector<FolderItem> items;
  ZipInput zip;
  uint64_t files = 0, bytes = 0;
  if (fromFolder) {
    // For a folder, the times are clamped before the link checks. The progress total counts only
    // files, and its bytes are the item sizes; for a link, that size is the length of its target.
    items = ListFolder(o.input, o.dereference);
    ClampTimes(items, latest);
    CheckLinksForStub(items, windowsStub);
    for (const FolderItem &item : items) {
      files += item.isFolder ? 0 : 1;
      bytes += item.size;
    }
  } else {
    // For a ZIP, the progress bytes are the offset of its central directory, not a sum of entry
    // sizes.
    zip = ReadZipInput(o.input, o);
    files = zip.archive.entries.size();
    bytes = zip.centralOffset;
  }
  size_t entryCount = fromFolder ? items.size() : zip.archive.entries.size();
  // A .run may hold any name Linux holds; the Windows program refuses some of them.
  if (windowsStub) {
    std::vector<std::string> names;
    if (fromFolder)
      for (const FolderItem &item : items) names.push_back(item.name);
    else
      for (const ExpectedEntry &entry : zip.archive.entries) names.push_back(entry.name);
    WarnOfWindowsNames(names);
  }
  if (entryCount == 0) throw MakerError(o.input + " holds nothing to extract");
  std::vector<std::string> entryNames;
  if (fromFolder)
    for (const FolderItem &item : items) entryNames.push_back(item.name);
  else
    for (const ExpectedEntry &entry : zip.archive.entries) entryNames.push_back(entry.name);
  CheckSetupProgram(o.setup, entryNames);
  // For a folder INPUT, zip is left default-constructed, so the archive comment passed here is the
  // one that ZipInput starts with.
  std::string script = BuildScript(o, zip.archive.comment);
  // The script becomes the ZIP comment, whose length is held in 16 bits. 65,536 bytes or more
  // cannot be stored.
  if (script.size() > 0xFFFF)
    throw MakerError("the script is " + std::to_string(script.size()) +
                     " bytes; a ZIP comment holds at most 65,535");

  // For a folder, ZipFolder fills this archive as it writes the entries. For a ZIP INPUT, it is a
  // copy of what was read.
  Archive archive = fromFolder ? Archive() : zip.archive;
  CentralDirectory central;
  OutputFile out;
  // The temporary file lies beside OUT, so the final move stays on the same file system. It is
  // given the name OUT plus ".vsfx-make-XXXXXX", with the X's as CreateTemporaryFile's pattern.
  out.name = o.output + ".vsfx-make-XXXXXX";
  out.handle = CreateTemporaryFile(out.name);
  if (out.handle == -1) FailOnFile("cannot write beside", o.output);
  try {
    if (branding)
      OutputWrite(out, branded);
    else
      CopyStub(stubPath, o.admin ? &level : nullptr, out);
    ProgressStart(files, bytes, o.quiet);
    central = fromFolder ? ZipFolder(items, o, out, archive) : CopyZipInput(zip, out);
    OutputWrite(out, EndRecords(central, script));
    OutputFlush(out);
    ProgressChecking();
    // The handle is cleared before it is finished, so the catch below never closes a handle that
    // FinishTemporaryFile has already handled.
    intptr_t handle = out.handle;
    out.handle = -1;
    if (!FinishTemporaryFile(handle)) FailOnFile("cannot write", out.name);
    // The written file is read back by its name after it is closed, and checked against the
    // archive, central directory and script that were meant to be written.
    VerifyResult(out.name, archive, central, script, o);
    ProgressEnd();
  } catch (...) {
    // Every failure on the way ends the progress line, closes a handle that is still open and
    // removes the temporary file. It then rethrows for MakerMain to report.
    ProgressEnd();
    if (out.handle != -1) CloseFile(out.handle);
    RemoveTemporary(out.name);
    throw;
  }
  // The move happens only after verification. The reason is taken before RemoveTemporary, which
  // could change the last error.
  if (!MoveTemporary(out.name, o.output)) {
    std::string reason = LastErrorText();
    RemoveTemporary(out.name);
    throw MakerError("cannot write " + o.output + ": " + reason);
  }
  // OutputPosition is where writing ended, which is the size of the file that was written.
  if (!o.quiet)
    std::printf("%s: %zu entries, %llu bytes, stub %s\n", o.output.c_str(), archive.entries.size(),
                (unsigned long long)OutputPosition(out), stubPath.c_str());
  return 0;
}

}  // namespace

// The interrupt handler is installed first, before any temporary file can exist. Every error ends
// up here and becomes an exit status with a message on stderr.
int MakerMain(const std::vector<std::string> &arguments) {
  RemoveTemporariesOnInterrupt();
  try {
    MakerOptions options;
    switch (ParseOptions(arguments, options)) {
      case Request::kHelp:
        std::fputs(kHelp, stdout);
        return 0;
      case Request::kVersion:
        std::puts("vsfx-make " VSFX_VERSION);
        return 0;
      case Request::kMake:
        break;
    }
    return Make(options);
  } catch (const MakerUsageError &error) {
    // A usage error gives status 2, as the help text promises.
    std::fprintf(stderr, "vsfx-make: %s\n", ShownText(error.what()).c_str());
    return 2;
  } catch (const MakerError &error) {
    std::fprintf(stderr, "vsfx-make: %s\n", ShownText(error.what()).c_str());
    return 1;
  } catch (const std::exception &error) {
    // Exceptions from the standard library, such as those from std::filesystem or allocation, are
    // reported the same way as MakerError, with status 1.
    std::fprintf(stderr, "vsfx-make: %s\n", ShownText(error.what()).c_str());
    return 1;
  }
}
