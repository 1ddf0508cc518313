#include "util/html_entities.h"

namespace ranq {} // namespace ranq
