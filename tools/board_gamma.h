// kora-board gamma: the display's gamma ramp set through the client driver's extension.
#pragma once

// Sets the ramp for the exponent in gammaText (0.1 to 10) on a 640x480x16 screen showing a test
// picture and writes the screen to path as a PNG. 0 on success, 1 when a step failed, 2 for a bad
// exponent.
int BoardGamma(const char *gammaText, const char *path);
