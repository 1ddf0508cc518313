#include "util/file_helpers.h"

namespace ranq {} // namespace ranq
