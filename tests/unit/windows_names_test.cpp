// The names Windows cannot hold, as the Windows program refuses them and vsfx-make warns of.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/win32/windows_names.h"

namespace {

struct NameCase {
  const char *component;
  int refused;
};

const NameCase kNameCases[] = {
    {"CON", 1},        {"con", 1},         {"nul.txt", 1},   {"con .txt", 1},  {"COM1.log", 1},
    {"aux", 1},        {"Aux.c", 1},       {"prn.tar.gz", 1}, {"lpt9", 1},     {"LpT1.x", 1},
    {"nul ", 1},       {"a.", 1},          {"c. . ", 1},     {"h.", 1},        {"x ", 1},
    {"a<b", 1},        {"a>b", 1},         {"a:b", 1},       {"a\"b", 1},      {"a|b", 1},
    {"a?b", 1},        {"a*b", 1},         {"COM0", 0},      {"LPT10", 0},     {"COM", 0},
    {"console", 0},    {"nulx.txt", 0},    {"auxiliary.c", 0}, {"xcon", 0},    {"a.b", 0},
    {".hidden", 0},    {" lead", 0},       {"con_", 0},      {"Gr\xc3\xbc\xc3\x9f" "e", 0},
    // Superscript one, two and three (UTF-8 C2 B9, C2 B2, C2 B3) name the same ports.
    {"COM\xc2\xb9", 1}, {"com\xc2\xb2.txt", 1}, {"LPT\xc2\xb3", 1}, {"lpt\xc2\xb9 .log", 1},
    {"COM\xc2\xb4", 0}, {"LPT\xc2\xb0", 0}, {"NUL\xc2\xb9", 0}, {"COM\xc2\xb9x", 0}, {"COM\xc2", 0},
    {"COM\xe2\x81\xb4", 0},
};

TEST(WindowsNames, RefusedAsWindowsWouldMisreadThem) {
  for (const NameCase &c : kNameCases) {
    SCOPED_TRACE(c.component);
    EXPECT_EQ(WindowsRefusesName(c.component, static_cast<uint32_t>(std::strlen(c.component))), c.refused);
  }
  // The length given counts, not a NUL: "nul" in "nul/x" is a component of its own.
  EXPECT_EQ(WindowsRefusesName("nul/x", 3), 1);
  EXPECT_EQ(WindowsRefusesName("a./x", 1), 0);
}

}  // namespace
