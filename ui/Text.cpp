/*
 * Converts between the engine's bytes and Qt strings, passing lengths explicitly so that no
 * conversion relies on a terminator.
 */
#include "Text.h"

#include <QByteArray>
#include <string_view>

#include "Bytes.h"
#include "Locale.h"
#include "Names.h"
#include "ValueCodec.h"

QString NameText(const char (&name)[VEK_NAME_SIZE]) {
  const std::string_view text = NameOf(name);
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QString ValueText(TFieldKind kind, const void* buffer) {
  // A null char buffer is not dereferenced here but goes to FormatFieldValue like the other kinds.
  const std::string text = kind == fkChar && buffer ? CharText(*static_cast<const uint8_t*>(buffer))
                                                    : FormatFieldValue(kind, buffer, DecimalSeparator());
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QString ExactValueText(TFieldKind kind, const void* buffer) {
  if (kind == fkChar) return ValueText(kind, buffer);
  std::string text;
  AppendValueText(kind, buffer, TTextStyle::RoundTrip, text, DecimalSeparator());
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::optional<std::string> TypedBytes(TFieldKind kind, const QString& text, bool wholeText) {
  if (kind == fkChar) {
    // Empty input is a valid result of zero bytes, distinct from nullopt, and front() below needs
    // a character.
    if (text.isEmpty()) return std::string();
    // U+00E9 becomes the byte 0xE9, while U+20AC is refused; "ab" gives "a", or nullopt with
    // wholeText.
    if (text.front().unicode() > 0xFF || (wholeText && text.size() > 1)) return std::nullopt;
    return std::string(1, static_cast<char>(text.front().unicode()));
  }
  const QByteArray bytes = text.toUtf8();
  return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}
