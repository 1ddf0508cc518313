#include "util/url_encoding.h"

namespace ranq {} // namespace ranq
