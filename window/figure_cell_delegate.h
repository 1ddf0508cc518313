// Draws the result list's cells, marking an empty figure whose query failed: a muted dash on a tinted
// background (nothing is added to the cell's text, which the model gives unchanged), and a tooltip that
// says why in words. Figures found, and cells whose outcome is not known (a store written before
// outcomes were kept), are drawn as any other cell.
//
// It reads the outcomes from the run workflow's list. The view's model may be the list model itself or
// proxies over it: an index is mapped down to the list model's rows and columns first, and the list
// model's view rows to its list rows.
#pragma once

#include "checks/query_outcome.h"

#include <QColor>
#include <QString>
#include <QStyledItemDelegate>

namespace ranq {

class RunWorkflow;

class CFigureCellDelegate final : public QStyledItemDelegate {
    Q_OBJECT
public:
    // How a cell is marked.
    enum class Mark {
        None,     // drawn as usual
        Failed,   // the service did not give the figure: refused, no answer, an error, no figure on the page
        NotAsked, // left out (the service had stopped answering) or cut short by a stop
    };

    explicit CFigureCellDelegate(const RunWorkflow& workflow, QObject* parent = nullptr);

    // The outcome of the cell an index of the view's model stands for; Unknown for cells without one.
    [[nodiscard]] QueryOutcome OutcomeAt(const QModelIndex& index) const;
    // Failed or NotAsked for an empty cell whose figure failed; None otherwise.
    [[nodiscard]] Mark MarkAt(const QModelIndex& index) const;
    // The reason in words for a marked cell; empty otherwise.
    [[nodiscard]] QString ToolTipAt(const QModelIndex& index) const;
    // The tint of a mark's background, laid over the view's own (translucent, so it suits dark and light
    // palettes); no colour for None.
    [[nodiscard]] static QColor TintOf(Mark mark);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

private:
    const RunWorkflow& workflow_;
};

} // namespace ranq
