/*
 * Loads the window's settings once: it locates the current settings file for the store path, takes
 * its values, and joins its load warnings into one status-line notice.
 */
#include "window/window_settings.h"

#include <QStringList>

namespace ranq {

WindowSettings LoadWindowSettings(const std::string& storePath) {
    WindowSettings settings;
    const std::string path = CurrentSettingsPath(storePath);
    if (path.empty()) {
        return settings;
    }
    const SettingsFile file = SettingsFile::Load(path);
    settings.values = file.Values();
    QStringList warnings;
    for (const std::string& warning : file.Warnings()) {
        warnings << QString::fromStdString(warning);
    }
    // With no warnings the join gives an empty notice; two warnings "a" and "b" give "a b".
    settings.notice = warnings.join(QLatin1Char(' '));
    return settings;
}

} // namespace ranq
