/*
 * Renders chosen cams as one string and puts a finished string on disk; the two halves share no
 * state, so the writer takes any bytes, not just an export. Writing first turns away targets it
 * must not replace, then passes the text to a replacing writer. The outcome comes back as a code
 * with a message ready to show, and what the writer throws is turned into such a code as well.
 */
#include "camviewer/core/export_text.h"

#include <locale.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <utility>

#include "zeldra/replace_file.h"

namespace camviewer {

namespace {

// The longest result is ten decimal digits (4294967295), so 16 bytes hold it with its terminator
// and len is never cut short.
void AppendFormatted(std::string& out, const char* format, unsigned value) {
  char buf[16];
  const int len = std::snprintf(buf, sizeof buf, format, value);
  out.append(buf, static_cast<std::size_t>(len));
}

// strerror as the C locale words it, whatever locale the process runs in.
std::string CLocaleErrorText(int error_number) {
  const locale_t c_locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  if (c_locale == static_cast<locale_t>(nullptr)) return std::strerror(error_number);
  // The text is copied before the locale is freed, because the returned pointer may belong to that
  // locale.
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
    // The comma depends on the cams taken so far, not on the position in checked, so a skipped
    // index leaves no gap: {0, 7, 2} on a set of three gives "cam 1,3".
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
      // A cam with fewer points than the set's count yields 0, which keeps the columns aligned.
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

bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa {
  }, sb{};
  // An inode number is unique only within its device, so both must match. A target that does not
  // exist yet fails stat and counts as different.
  return !a.empty() && !b.empty() && ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 &&
         sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

ExportResult WriteExportFile(const std::string& path, const std::string& text,
                             const std::string& source) {
  ExportResult result;
  if (path.empty() || text.empty()) {
    result.code = kExportNothingToWrite;
    return result;
  }
  const auto file_error = [&result](int error_number, std::string message) {
    result.code = kExportFileError;
    result.error_number = error_number;
    result.message = std::move(message);
    return result;
  };
  // This follows links, so a link leading to the set is refused too, although replacing the link
  // would leave the set alone.
  if (SameFile(path, source)) {
    result.code = kExportNamesTheSet;
    result.message = "The export file is the cam data set itself: " + path;
    return result;
  }
  // Known before any file is made: the kind of what stands at the path. A link is replaced by
  // the writer, never followed.
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) {
    if (S_ISDIR(st.st_mode)) return file_error(EISDIR, FileErrorMessage(EISDIR));
    return file_error(EINVAL,
                      "File error !\ncode = " + std::to_string(EINVAL) + "\nNot a regular file");
  }
  // Reached when nothing stands at a path such as "new/": a trailing slash can only mean a folder.
  if (path.back() == '/') return file_error(EISDIR, FileErrorMessage(EISDIR));
  try {
    zeldra::CReplacingFile file;
    // The writer's calls leave errno as their failing system call set it.
    errno = 0;
    if (!file.Open(path) || !file.Write(text) || !file.Commit()) {
      // errno is saved at once, since building the message makes calls that may change it. EIO
      // stands in so that a failure never carries the number 0.
      const int error_number = errno != 0 ? errno : EIO;
      return file_error(error_number, FileErrorMessage(error_number));
    }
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
