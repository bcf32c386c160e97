/*
 * A horizontal header that can mark several sections as sorted at once, by setting the arrow in
 * each section's style option as it is painted.
 */
#include "RecordHeader.h"

#include <QStyleOptionHeader>

TRecordHeader::TRecordHeader(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {
  setSectionsClickable(true);
  setHighlightSections(false);
}

void TRecordHeader::SetSortedSections(const QList<int>& sections) {
  if (sections == Sorted_) return;
  Sorted_ = sections;
  // The sections are painted on the viewport, so that is what must be redrawn.
  viewport()->update();
}

void TRecordHeader::initStyleOptionForIndex(QStyleOptionHeader* option, int logicalIndex) const {
  QHeaderView::initStyleOptionForIndex(option, logicalIndex);
  // Ascending, as every order is: the style's arrow for an ascending sort.
  if (Sorted_.contains(logicalIndex)) option->sortIndicator = QStyleOptionHeader::SortDown;
}
