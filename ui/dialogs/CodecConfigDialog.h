// The AVI codec settings dialog, shown by the engine when the Codec Setting button asks for it.
#pragma once

// Hands the engine the dialog; once per process, before any window asks for it.
void InstallCodecConfigDialog();
