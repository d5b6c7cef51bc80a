/*
 * Converts between Windows-1252 bytes and QString one character at a time through a table,
 * independent of the system locale.
 */
#include "transfer/ui/qt/text_codec.h"

#include "zeldra/params/cp1252.h"

namespace transfer {

QString FromCp1252(const std::string& bytes) {
  QString out;
  out.reserve(static_cast<qsizetype>(bytes.size()));
  for (char ch : bytes) {
    // Plain char may be signed; without the cast, byte 0xE4 would become a negative number.
    const auto b = static_cast<unsigned char>(ch);
    out.append(QChar(static_cast<char16_t>(zeldra::Cp1252ToUnicode(b))));
  }
  return out;
}

std::string ToCp1252(const QString& text) {
  std::string out;
  out.reserve(static_cast<size_t>(text.size()));
  for (qsizetype i = 0; i < text.size(); ++i) {
    const char16_t u = text[i].unicode();
    // A character beyond the first plane is one character, written as two UTF-16 units.
    if (QChar::isHighSurrogate(u) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
      // One '?' stands for the pair, so the low half is skipped.
      out += '?';
      ++i;
      continue;
    }
    out += static_cast<char>(zeldra::UnicodeToCp1252(u));
  }
  return out;
}

}  // namespace transfer
