#pragma once

// A server that wants a password asks the user through the platform services installed at the
// time: the engine knows nothing of windows, so the program wires the question in once at start.
void installServerPasswordPrompt();
