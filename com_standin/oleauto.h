// Placeholder until this part of the stand-in is written.
#pragma once
#include "win_types.h"
