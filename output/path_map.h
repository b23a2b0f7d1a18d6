// Entry names to output paths under the current folder.
#pragma once

enum { PATH_BEGIN = 1, PATH_FOLDER = 2, PATH_FILE = 3, PATH_FINISH = 4, PATH_END = 5 };

int MapEntryPath(int nameEdited);
int BuildOutputPath(const char *text, int mode);
