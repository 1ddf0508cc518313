// Dialog units: the font-relative measure the window's layout is designed in. One horizontal unit is a
// quarter of the dialog font's average character width, one vertical unit an eighth of its height, so
// the window keeps its proportions with whatever font the desktop gives it.
#pragma once

#include <QRect>
#include <QSize>

class QFont;

namespace ranq {

class DialogUnits {
public:
    // avgCharWidth and charHeight in pixels (both clamped to at least 1).
    DialogUnits(int avgCharWidth, int charHeight);
    // Average width of the 52 Latin letters and the line height of `font`.
    [[nodiscard]] static DialogUnits FromFont(const QFont& font);

    [[nodiscard]] int ToPixelsX(int units) const;
    [[nodiscard]] int ToPixelsY(int units) const;
    [[nodiscard]] QRect ToPixels(int x, int y, int width, int height) const;
    [[nodiscard]] QSize ToPixels(int width, int height) const;

    [[nodiscard]] int AvgCharWidth() const { return avgCharWidth_; }
    [[nodiscard]] int CharHeight() const { return charHeight_; }

private:
    int avgCharWidth_;
    int charHeight_;
};

} // namespace ranq
