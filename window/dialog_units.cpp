#include "window/dialog_units.h"

#include <QFont>
#include <QFontMetrics>
#include <QString>

#include <algorithm>

namespace ranq {
namespace {

// value * numerator / denominator rounded half away from zero, in 64 bits so that no product overflows.
int MulDivRounded(int value, int numerator, int denominator) {
    const long long product = static_cast<long long>(value) * numerator;
    const long long half = denominator / 2;
    const long long rounded = product >= 0 ? (product + half) / denominator : (product - half) / denominator;
    return static_cast<int>(rounded);
}

} // namespace

DialogUnits::DialogUnits(int avgCharWidth, int charHeight)
    : avgCharWidth_(std::max(1, avgCharWidth)), charHeight_(std::max(1, charHeight)) {}

DialogUnits DialogUnits::FromFont(const QFont& font) {
    const QFontMetrics metrics(font);
    static const QString kLetters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    const int total = metrics.horizontalAdvance(kLetters);
    // Rounded average, as the letters' total width over their count.
    const int average = (total + 26) / 52;
    return DialogUnits(average, metrics.height());
}

int DialogUnits::ToPixelsX(int units) const {
    return MulDivRounded(units, avgCharWidth_, 4);
}

int DialogUnits::ToPixelsY(int units) const {
    return MulDivRounded(units, charHeight_, 8);
}

QRect DialogUnits::ToPixels(int x, int y, int width, int height) const {
    // Map both corners so that adjacent controls share their edges exactly.
    const int left = ToPixelsX(x);
    const int top = ToPixelsY(y);
    return QRect(left, top, ToPixelsX(x + width) - left, ToPixelsY(y + height) - top);
}

QSize DialogUnits::ToPixels(int width, int height) const {
    return QSize(ToPixelsX(width), ToPixelsY(height));
}

} // namespace ranq
