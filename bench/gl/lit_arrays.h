// The lit vertex-array workload's closing table: generated against C routines.
#pragma once

void PrintLitArrayRatios();
