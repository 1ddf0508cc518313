#include "window/application_icon.h"

#include <QFile>
#include <QString>

// The resource file is compiled into the static library; it must be registered explicitly.
static void InitRanqResources() {
    Q_INIT_RESOURCE(ranq);
}

namespace ranq {

QIcon ApplicationIcon() {
    static const bool registered = [] {
        InitRanqResources();
        return true;
    }();
    (void)registered;
    QIcon icon;
    for (const int size : {16, 32, 48, 64, 128, 256}) {
        const QString path = QStringLiteral(":/ranq/icons/ranq_%1.png").arg(size);
        if (QFile::exists(path)) {
            icon.addFile(path, QSize(size, size));
        }
    }
    return icon;
}

} // namespace ranq
