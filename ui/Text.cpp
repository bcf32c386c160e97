#include "Text.h"

#include <cstring>
#include <string>

#include "Schema.h"

QString NameText(const char* name) {
  if (!name) return QString();
  const void* end = std::memchr(name, '\0', VEK_NAME_SIZE);
  const auto length = end ? static_cast<const char*>(end) - name : VEK_NAME_SIZE;
  return QString::fromUtf8(name, static_cast<qsizetype>(length));
}

QString ValueText(TFieldKind kind, const void* buffer) {
  const std::string text = FormatFieldValue(kind, buffer);
  if (kind == fkChar && text.size() == 1) {
    // The zero character shows as empty, not as a box.
    const auto code = static_cast<unsigned char>(text[0]);
    return code == 0 ? QString() : QString(QChar(code));
  }
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}
