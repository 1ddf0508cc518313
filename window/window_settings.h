// The settings the window's runs use: RANQ's settings file beside the result store (or the one
// RANQ_SETTINGS names), read once when the window opens.
#pragma once

#include "app/settings.h"

#include <QString>

#include <string>

namespace ranq {

struct WindowSettings {
    Settings values;
    // What was wrong with the file, as one line for the status line; empty when nothing was.
    QString notice;
};

// No store path and no RANQ_SETTINGS: the defaults.
[[nodiscard]] WindowSettings LoadWindowSettings(const std::string& storePath);

} // namespace ranq
