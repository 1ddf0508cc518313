#include "util/text_utils.h"

namespace ranq {} // namespace ranq
