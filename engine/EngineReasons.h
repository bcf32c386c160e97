// What the program reads in the engine's reasons (VEKLastError) beyond
// showing them: whether another program kept the table busy.
#pragma once

#include <string_view>

// Whether a change was refused because another program's change did not
// end within the engine's wait (a few seconds): the table is busy, nothing
// was changed, and the same change may go through a moment later.
bool SaysTableBusy(std::string_view reason);
