#pragma once
// One run of renstamp, from the arguments to the exit status. The OS entry calls it.
int RenstampMain();
