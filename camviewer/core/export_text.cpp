#include "camviewer/core/export_text.h"

#include <locale.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

namespace camviewer {

namespace {

void AppendFormatted(std::string& out, const char* format, unsigned value) {
  char buf[16];
  const int len = std::snprintf(buf, sizeof buf, format, value);
  out.append(buf, static_cast<std::size_t>(len));
}

// strerror as the C locale words it, whatever locale the process runs in.
std::string CLocaleErrorText(int error_number) {
  const locale_t c_locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  if (c_locale == static_cast<locale_t>(nullptr)) return std::strerror(error_number);
  std::string text = strerror_l(error_number, c_locale);
  freelocale(c_locale);
  return text;
}

}  // namespace

std::string BuildExportText(const CKurvenSatz& set, const std::vector<std::size_t>& checked,
                            int radix) {
  std::vector<const CKurve*> cams;
  std::string text = "cam ";
  for (const std::size_t index : checked) {
    if (index >= set.cams.size()) continue;
    if (!cams.empty()) text += ',';
    AppendFormatted(text, "%u", static_cast<unsigned>(index + 1));
    cams.push_back(&set.cams[index]);
  }
  text += " from \"";
  text += set.path;
  text += "\"\r\n";

  const bool hex = radix == kRadixHex;
  const char* index_format = hex ? "%04X" : "%u";
  const char* value_format = hex ? "%08X" : "%u";
  // Point lines come from the chosen cams, so no header count alone can make the text grow.
  const std::size_t points = cams.empty() ? 0 : set.PointCount();
  text.reserve(text.size() + points * (8 + cams.size() * 11));
  for (std::size_t j = 0; j < points; ++j) {
    text += "\r\n";
    AppendFormatted(text, index_format, static_cast<unsigned>(j));
    text += ';';
    for (const CKurve* cam : cams) {
      const unsigned value = j < cam->points.size() ? cam->points[j] : 0;
      AppendFormatted(text, value_format, value);
      text += ';';
    }
  }
  return text;
}

std::string FileErrorMessage(int error_number) {
  return "File error !\ncode = " + std::to_string(error_number) + "\n" +
         CLocaleErrorText(error_number);
}

ExportResult WriteExportFile(const std::string& path, const std::string& text) {
  ExportResult result;
  if (path.empty() || text.empty()) {
    result.code = kExportNothingToWrite;
    return result;
  }
  const auto file_error = [&result](int error_number) {
    result.code = kExportFileError;
    result.error_number = error_number;
    result.message = FileErrorMessage(error_number);
    return result;
  };
  try {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return file_error(errno);
    errno = 0;
    const std::size_t written = std::fwrite(text.data(), 1, text.size(), file);
    const int write_errno = errno;
    if (written != text.size()) {
      std::fclose(file);
      return file_error(write_errno != 0 ? write_errno : EIO);
    }
    if (std::fclose(file) != 0) return file_error(errno);
  } catch (const std::bad_alloc& e) {
    result.code = kExportMemoryError;
    result.message = std::string("Memory error !\n") + e.what();
  } catch (...) {
    result.code = kExportUnspecifiedError;
    result.message = "Unspecified error !";
  }
  return result;
}

}  // namespace camviewer
