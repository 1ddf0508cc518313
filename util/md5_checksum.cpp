#include "util/md5_checksum.h"

namespace ranq {} // namespace ranq
