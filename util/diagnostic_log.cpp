#include "util/diagnostic_log.h"

namespace ranq {} // namespace ranq
