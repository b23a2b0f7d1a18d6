// One extraction run: what a front calls.
#pragma once

// Resets the session and extracts the archive at the end of the module file.
void ExtractArchive(const char *modulePath);
void ResetSession();
// Runs the extraction on the archive a front has set in g_session: its status (ST_...).
int RunExtraction();
void ReleaseSession();
