// The command line at start-up: read before anything is made (--help and
// bad values end the program there), and its presets applied to the window
// once it shows, as if the operator had picked and pressed them.
#pragma once

#include <optional>

#include "app/command_line.h"

class TForm1;

// Returns the exit code when the program is to end now (after --help: 0;
// a bad value: 2, its reason on standard error); otherwise fills *options.
std::optional<int> ReadCommandLine(int argc, char **argv, CommandLine *options);

// Queues the presets for the first turn of the message loop, after the
// window has been shown: port, rate and --open for the serial panel; the
// mode, host and port fields and the start button for the network panel.
void ApplyCommandLineOnceShown(TForm1 *form, const CommandLine &options);

// Applies them now (the queued call, and tests).
void ApplyCommandLine(TForm1 *form, const CommandLine &options);
