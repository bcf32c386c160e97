/*
 * Marks any number of sections by setting the sort arrow in the style option that painting,
 * measuring and CaptionRect share. SetSortedSections replaces the list and repaints the viewport,
 * but resizes no section.
 */
#include "RecordHeader.h"

#include <QStyle>
#include <QStyleOptionHeader>
#include <algorithm>

TRecordHeader::TRecordHeader(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {
  setSectionsClickable(true);
  setHighlightSections(false);
}

void TRecordHeader::SetSortedSections(const QList<int>& sections) {
  if (sections == Sorted_) return;
  Sorted_ = sections;
  viewport()->update();
}

void TRecordHeader::initStyleOptionForIndex(QStyleOptionHeader* option, int logicalIndex) const {
  QHeaderView::initStyleOptionForIndex(option, logicalIndex);
  // Ascending, as every order is: the style's arrow for an ascending sort.
  if (Sorted_.contains(logicalIndex)) option->sortIndicator = QStyleOptionHeader::SortDown;
}

QSize TRecordHeader::sectionSizeFromContents(int logicalIndex) const {
  QSize size = QHeaderView::sectionSizeFromContents(logicalIndex);
  if (!Sorted_.contains(logicalIndex) || isSortIndicatorShown()) return size;
  // The style's own allowance for an indicator, which the plain header
  // makes only for the one section it marks.
  QStyleOptionHeader option;
  initStyleOptionForIndex(&option, logicalIndex);
  option.sortIndicator = QStyleOptionHeader::None;
  // Measuring the same option without and with the arrow isolates the arrow's share: widths of 60
  // and 76 widen the base size by 16. The max keeps a style that reports less for the arrow from
  // narrowing the section.
  const QSize plain = style()->sizeFromContents(QStyle::CT_HeaderSection, &option, QSize(), this);
  option.sortIndicator = QStyleOptionHeader::SortDown;
  const QSize marked = style()->sizeFromContents(QStyle::CT_HeaderSection, &option, QSize(), this);
  size.rwidth() += std::max(marked.width() - plain.width(), 0);
  return size;
}

QRect TRecordHeader::CaptionRect(int logicalIndex) const {
  QStyleOptionHeader option;
  initStyleOptionForIndex(&option, logicalIndex);
  option.rect = QRect(0, 0, sectionSize(logicalIndex), height());
  return style()->subElementRect(QStyle::SE_HeaderLabel, &option, this);
}
