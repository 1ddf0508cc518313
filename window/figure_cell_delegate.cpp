/*
 * Paints the result list's cells and answers tooltip requests, looking up each cell's query
 * outcome in the run workflow. OutcomeAt maps a view index down through any proxies to the list
 * model and its list row. MarkAt turns a failure on an empty cell into a mark. Both paint and
 * helpEvent go through MarkAt, so a cell gets its tint, dash and tooltip together or none of them.
 */
#include "window/figure_cell_delegate.h"

#include "app/outcome_text.h"
#include "app/result_table.h"
#include "app/run_workflow.h"
#include "window/result_list_model.h"

#include <QAbstractItemView>
#include <QAbstractProxyModel>
#include <QApplication>
#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>

namespace ranq {
namespace {

// An en dash: reads as "nothing here" without being taken for a minus sign or a figure.
const QString kDash = QStringLiteral("\u2013");

// The index of the list model under any proxies.
QModelIndex SourceIndex(QModelIndex index) {
    // Each pass strips one proxy layer. The loop ends when the index belongs to a model that is
    // not a proxy; for an invalid index that model is null.
    while (const auto* proxy = qobject_cast<const QAbstractProxyModel*>(index.model())) {
        index = proxy->mapToSource(index);
    }
    return index;
}

} // namespace

CFigureCellDelegate::CFigureCellDelegate(const RunWorkflow& workflow, QObject* parent)
    : QStyledItemDelegate(parent), workflow_(workflow) {}

QueryOutcome CFigureCellDelegate::OutcomeAt(const QModelIndex& index) const {
    const QModelIndex source = SourceIndex(index);
    // Columns before kFirstFigureColumn hold no figure, so they get a default outcome, as invalid
    // indexes do.
    if (!source.isValid() || source.column() < kFirstFigureColumn) {
        return {};
    }
    // A sorted or filtered list model shows its rows in an order of its own.
    int row = source.row();
    if (const auto* list = qobject_cast<const CResultListModel*>(source.model())) {
        row = list->ListRow(row);
    }
    // ListRow may return a negative row, which is treated as a cell without an outcome.
    return row >= 0 ? workflow_.CellOutcome(row, source.column()) : QueryOutcome{};
}

CFigureCellDelegate::Mark CFigureCellDelegate::MarkAt(const QModelIndex& index) const {
    const Outcome kind = OutcomeAt(index).kind;
    // The display text is checked so that a failed query whose cell still shows some text is drawn
    // without a mark.
    if (!IsFailure(kind) || !index.data(Qt::DisplayRole).toString().isEmpty()) {
        return Mark::None;
    }
    // Skipped and Stopped get the grey NotAsked mark; every other failure kind is marked Failed in
    // amber.
    return kind == Outcome::Skipped || kind == Outcome::Stopped ? Mark::NotAsked : Mark::Failed;
}

QString CFigureCellDelegate::ToolTipAt(const QModelIndex& index) const {
    if (MarkAt(index) == Mark::None) {
        return {};
    }
    return QString::fromStdString(OutcomeReason(OutcomeAt(index)));
}

QColor CFigureCellDelegate::TintOf(Mark mark) {
    switch (mark) {
    case Mark::Failed:
        return QColor(230, 126, 34, 60); // amber
    case Mark::NotAsked:
        return QColor(128, 128, 128, 48); // grey
    case Mark::None:
        break;
    }
    return {};
}

void CFigureCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                const QModelIndex& index) const {
    const Mark mark = MarkAt(index);
    if (mark == Mark::None) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    QStyleOptionViewItem cell(option);
    // The copied option does not yet carry the index's text, palette and state; initStyleOption
    // fills them in before the style draws the cell.
    initStyleOption(&cell, index);
    // The style draws the selection over the tint, so a selected row still reads as selected.
    cell.backgroundBrush = TintOf(mark);
    const QWidget* widget = cell.widget;
    QStyle* style = widget != nullptr ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &cell, painter, widget);

    const bool selected = (cell.state & QStyle::State_Selected) != 0;
    // The dash takes the colour the cell's text would have, chosen by selection state, at 45%
    // opacity, so it reads on both selected and unselected rows.
    QColor dash = cell.palette.color(selected ? QPalette::HighlightedText : QPalette::Text);
    dash.setAlphaF(0.45F);
    // save and restore keep the pen and font changes from carrying over to cells painted later
    // with the same painter.
    painter->save();
    painter->setPen(dash);
    painter->setFont(cell.font);
    painter->drawText(cell.rect, Qt::AlignCenter, kDash);
    painter->restore();
}

bool CFigureCellDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                                    const QStyleOptionViewItem& option, const QModelIndex& index) {
    if (event != nullptr && event->type() == QEvent::ToolTip) {
        if (const QString tip = ToolTipAt(index); !tip.isEmpty()) {
            QToolTip::showText(event->globalPos(), tip, view, option.rect);
            return true;
        }
    }
    // Unmarked cells and other help events go to the base class, which shows the model's own
    // tooltip, if it has one.
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}

} // namespace ranq
