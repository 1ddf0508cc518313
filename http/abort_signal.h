// Kept only for callers not yet switched to util/abort_signal.h; remove once none includes it.
#pragma once

#include "util/abort_signal.h"
