#include "util/code_page.h"

namespace ranq {} // namespace ranq
