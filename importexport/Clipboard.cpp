#include "Clipboard.h"

#include <QMimeData>
#include <QString>
#include <QStringList>

#include "CsvExport.h"
#include "Text.h"
#include "ValueCodec.h"

namespace {

const QString kPlainText = QStringLiteral("text/plain");
const QString kCsvText = QStringLiteral("text/csv");

QByteArray AsBytes(const std::string& text) {
  return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

// A value or a name in a cell of an HTML table: its characters escaped,
// each line break a break of the cell's line.
QString HtmlCell(const std::string& text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()))
      .toHtmlEscaped()
      .replace(QStringLiteral("\r\n"), QStringLiteral("<br>"))
      .replace(QLatin1Char('\n'), QStringLiteral("<br>"))
      .replace(QLatin1Char('\r'), QStringLiteral("<br>"));
}

QString HtmlTable(const TFieldDefBlock& fields, const std::vector<void* const*>& records) {
  QString html = QStringLiteral(
      "<html><head><meta http-equiv=\"content-type\" content=\"text/html; charset=utf-8\"></head>"
      "<body><table>\n<tr>");
  for (int f = 0; f < fields.Count; ++f)
    html += QStringLiteral("<th>%1</th>").arg(NameText(fields.Fields[f].Name).toHtmlEscaped());
  html += QStringLiteral("</tr>\n");
  for (void* const* values : records) {
    html += QStringLiteral("<tr>");
    for (int f = 0; f < fields.Count; ++f)
      html += QStringLiteral("<td>%1</td>").arg(HtmlCell(RoundTripText(fields.Fields[f].Kind, values[f])));
    html += QStringLiteral("</tr>\n");
  }
  html += QStringLiteral("</table></body></html>\n");
  return html;
}

}  // namespace

std::unique_ptr<QMimeData> RecordsMimeData(const TFieldDefBlock& fields,
                                           const std::vector<void* const*>& records) {
  auto data = std::make_unique<QMimeData>();
  vekcsv::ExportOptions options;
  options.delimiter = vekcsv::Delimiter::kTab;
  data->setData(kPlainText, AsBytes(vekcsv::RecordsText(fields, records, options)));
  options.delimiter = vekcsv::Delimiter::kComma;
  data->setData(kCsvText, AsBytes(vekcsv::RecordsText(fields, records, options)));
  data->setHtml(HtmlTable(fields, records));
  return data;
}

bool HoldsText(const QMimeData* data) {
  // The formats only: the text itself is fetched when it is pasted.
  return data && (data->hasFormat(kPlainText) || data->hasText());
}

std::string ClipboardText(const QMimeData* data) {
  if (!data) return std::string();
  // Our own copy's bytes as they are; text from elsewhere as UTF-8.
  const QByteArray bytes = data->hasFormat(kPlainText) ? data->data(kPlainText) : data->text().toUtf8();
  return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}
