// The command line of the Linux self-extractor. Everything is read before anything is
// extracted, so that a mistyped option writes nothing.
#include <stdio.h>
#include <string.h>

#include "ui/console/console.h"

// Filled in by ParseOptions; as a global, every flag starts at 0 and the target and setup
// arguments start empty until a word sets them.
ConsoleOptions g_options;

void PrintUsage(FILE *stream, const char *program) {
  fprintf(stream,
          "Usage: %s [OPTION]... [-- SETUP-ARGUMENT...]\n"
          "Extracts the archive appended to this program.\n"
          "\n"
          "  --help          show this help and exit\n"
          "  --version       show the version and exit\n"
          "  --list          list the entries (size, date, name); write nothing\n"
          "  --check         read every entry and check its CRC-32; write nothing\n"
          "  --target DIR    extract into DIR without asking\n"
          "  --quiet         no line per entry (errors are still shown)\n"
          "  --overwrite     replace existing files without asking\n"
          "  --noexec        do not run the setup program\n"
          "  --              hand the words after it to the setup program\n"
          "\n"
          "Exit status: 0 done, 1 errors were reported, 2 cancelled or a wrong command line;\n"
          "with a setup program, its own exit status.\n",
          program);
}

namespace {

// Pairs an option word with a pointer to an int member, so one loop in ParseOptions can set any of
// the plain flags.
struct FlagOption {
  const char *name;
  int ConsoleOptions::*field;
};

const FlagOption kFlags[] = {
    {"--help", &ConsoleOptions::help},           {"--version", &ConsoleOptions::version},
    {"--list", &ConsoleOptions::list},           {"--check", &ConsoleOptions::check},
    {"--quiet", &ConsoleOptions::quiet},         {"--overwrite", &ConsoleOptions::overwrite},
    {"--noexec", &ConsoleOptions::noexec},
};

// Shows the reason and the usage on stderr, then returns -1 so ParseOptions can hand it straight
// back to its caller.
int Refuse(const char *program, const char *reason, const char *word) {
  fprintf(stderr, "%s: %s '%s'\n", program, reason, word);
  PrintUsage(stderr, program);
  return -1;
}

}  // namespace

int ParseOptions(int argc, char **argv) {
  ConsoleOptions &o = g_options;
  const char *program = argc > 0 && argv[0] ? argv[0] : "vsfx";
  for (int i = 1; i < argc; i++) {
    const char *word = argv[i];
    // Everything after "--" is left unparsed: with argc 5 and "--" at i 2, setupArguments points
    // at argv[3] and setupArgumentCount is 2.
    if (strcmp(word, "--") == 0) {
      o.setupArguments = argv + i + 1;
      o.setupArgumentCount = argc - i - 1;
      break;
    }
    int known = 0;
    for (const FlagOption &flag : kFlags) {
      if (strcmp(word, flag.name) != 0) continue;
      o.*flag.field = 1;
      known = 1;
    }
    if (known) continue;
    if (strcmp(word, "--target") == 0) {
      // A missing or empty folder word is refused; otherwise ++i consumes it so the folder is not
      // read as an option.
      if (i + 1 >= argc || argv[i + 1][0] == 0) return Refuse(program, "a folder must follow", word);
      o.target = argv[++i];
    } else if (strncmp(word, "--target=", 9) == 0 && word[9]) {
      o.target = word + 9;
    } else {
      return Refuse(program, "unknown option", word);
    }
  }
  // Checked only after the whole line is read, so the order of --list and --check does not matter.
  if (o.list && o.check) return Refuse(program, "choose one of", "--list --check");
  return 0;
}
