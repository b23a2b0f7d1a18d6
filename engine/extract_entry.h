// One entry, from its local header's end to its file in place.
#pragma once

int ExtractEntry();
