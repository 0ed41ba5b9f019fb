// One folder clean-up run: the folders of the local folder database are marked as favourites and
// un-hidden, and the sync engine's hook executable is run on a list of their paths.
#pragma once

namespace tamsk {
class Logger;
}

// Every failure is logged through logger (or by the utilities it is handed to) and ends the run
// or is passed over; nothing is reported to the caller.
void RunFolderCleanup(tamsk::Logger& logger);
