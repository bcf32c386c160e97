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
  const std::string text = kind == fkChar && buffer ? CharText(*static_cast<const uint8_t*>(buffer))
                                                    : FormatFieldValue(kind, buffer);
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}
