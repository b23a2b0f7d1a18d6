// A stored entry's data, copied through the output window.
#pragma once

void CopyStoredEntry();
