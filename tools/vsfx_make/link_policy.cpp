// The symbolic links of a folder INPUT kept as links: refused where the Linux stub would not
// make them, and announced where the Windows stub writes them as small files instead.
#include <algorithm>
#include <cstdio>

#include "maker.h"

namespace {

// Whether the Linux stub makes this link: a relative target whose ".." parts come first and
// climb no higher than the link's own folder, shorter than the 1024 bytes it takes.
bool LinkStaysInside(const std::string &target, const std::string &name) {
  if (target.empty() || target.size() >= 1024 || target.find('\0') != std::string::npos || target[0] == '/')
    return false;
  long depth = long(std::count(name.begin(), name.end(), '/'));
  bool named = false;
  for (size_t at = 0; at <= target.size();) {
    size_t end = std::min(target.find('/', at), target.size());
    std::string part = target.substr(at, end - at);
    if (part == "..") {
      if (named || --depth < 0) return false;
    } else if (!part.empty() && part != ".") {
      named = true;
    }
    at = end + 1;
  }
  return true;
}

}  // namespace

void CheckLinksForStub(const std::vector<FolderItem> &items, bool windowsStub) {
  size_t links = 0;
  const FolderItem *first = nullptr;
  for (const FolderItem &item : items) {
    if (!item.isLink) continue;
    if (!first) first = &item;
    links++;
    if (!windowsStub && !LinkStaysInside(item.linkTarget, item.name))
      throw MakerError("the symbolic link " + item.path + " leads to \"" + item.linkTarget +
                       "\", outside the folder it would be extracted to: the stub would refuse it as an "
                       "unsafe name (give --dereference to store what it points to, or make it relative)");
  }
  if (windowsStub && links > 0)
    std::fprintf(stderr,
                 "vsfx-make: warning: %zu symbolic link%s (the first: %s) stored as link%s; the Windows "
                 "program writes each as a small file holding its target (--dereference stores what "
                 "they point to)\n",
                 links, links == 1 ? "" : "s", ShownText(first->path).c_str(), links == 1 ? "" : "s");
}
