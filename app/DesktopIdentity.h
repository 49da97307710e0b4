// How the program is known to the desktop: its name and version, the desktop entry its windows
// belong to (so that the desktop shows the entry's icon and name for them), its window icon.
#pragma once

// Name and version; may run before the QApplication exists.
void SetApplicationIdentity();
// Desktop entry and window icon; needs the QApplication.
void SetWindowIdentity();
