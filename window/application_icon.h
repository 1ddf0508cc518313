// The application icon, from the PNG sizes compiled into the program.
#pragma once

#include <QIcon>

namespace ranq {

[[nodiscard]] QIcon ApplicationIcon();

} // namespace ranq
