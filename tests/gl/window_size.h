// The side of the square windows the pixel tests draw in, one GL unit per pixel.
#pragma once

constexpr int kSize = 64;
