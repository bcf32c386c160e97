// The record list's column header: it marks every key field of the index
// that orders the list with a sort indicator (a plain header marks one
// column at most).
#pragma once

#include <QHeaderView>
#include <QList>

class TRecordHeader : public QHeaderView {
  Q_OBJECT

 public:
  explicit TRecordHeader(QWidget* parent);

  // The columns (0-based) that carry the indicator; none for the table's
  // own order.
  void SetSortedSections(const QList<int>& sections);
  const QList<int>& SortedSections() const { return Sorted_; }

  // Where the caption of a section is drawn: its section less the margins
  // and, on a section with the indicator, the indicator's place.
  QRect CaptionRect(int logicalIndex) const;

 protected:
  void initStyleOptionForIndex(QStyleOptionHeader* option, int logicalIndex) const override;
  // A section with the indicator needs room for the caption and the
  // indicator side by side.
  QSize sectionSizeFromContents(int logicalIndex) const override;

 private:
  QList<int> Sorted_;
};
