#include "fixture_generator.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "zeldra/params/drive_parameter.h"

namespace params_fixtures {

namespace {

using zeldra::CDriveParameter;

enum class Kind { Simple, DataSet, Array };

// One generated parameter, from which all three files are written. An arrayLength of 0 means no
// array. instanceOffsets is indexed by data set, 1 to 8; element 0 stays unused because the base
// entry has its place in `offset`.
struct Param {
  Kind kind = Kind::Simple;
  std::string name;  // data-set parameters: with "_Ds0_"
  std::uint32_t number = 0;
  std::uint32_t key = 0;
  unsigned type = 0;
  std::uint32_t arrayLength = 0;
  std::uint32_t offset = 0;
  std::uint32_t instanceOffsets[9] = {};
  std::uint32_t flags = 0;
  std::string low, high, def, unit, description;
};

// A fixed sequence, so every run writes the same files.
struct Sequence {
  std::uint32_t state = 12345;
  // A linear congruential step that relies on unsigned wrap-around at 32 bits. The lowest bits of
  // such a state repeat after very few steps, so they are dropped, which leaves results of 24
  // bits.
  std::uint32_t Next() {
    state = state * 1103515245u + 12345u;
    return state >> 8;
  }
};

// GenerateDrive picks from this table with % 14, and from the units and the flag choices with % 7
// each. A new entry needs the matching number there, or it is never picked; too large a number
// would read past the end.
constexpr unsigned kTypes[] = {
    zeldra::DT_SINT,  zeldra::DT_INT,   zeldra::DT_DINT, zeldra::DT_USINT,  zeldra::DT_UINT,
    zeldra::DT_UDINT, zeldra::DT_REAL,  zeldra::DT_TIME, zeldra::DT_STRING, zeldra::DT_BYTE,
    zeldra::DT_WORD,  zeldra::DT_DWORD, zeldra::DT_BOOL, zeldra::DT_BOOL8};
// The degree sign is one byte of 8-bit text. Its literal is split before the C because a hex
// escape takes in every hex digit that follows, and C is one.
constexpr const char* kUnits[] = {"",
                                  "rpm",
                                  "mm/s",
                                  "\xB0"
                                  "C",
                                  "A",
                                  "ms",
                                  "%"};
constexpr std::uint32_t kFlagChoices[] = {
    zeldra::FLAG_WRITABLE | zeldra::FLAG_DOWNLOAD,
    zeldra::FLAG_WRITABLE | zeldra::FLAG_DOWNLOAD | zeldra::FLAG_RETAIN,
    0,
    zeldra::FLAG_WRITABLE,
    zeldra::FLAG_HIDDEN,
    zeldra::FLAG_WRITABLE | zeldra::FLAG_DOWNLOAD | zeldra::FLAG_PDO_MAPPING,
    zeldra::FLAG_RETAIN | zeldra::FLAG_HIDDEN | zeldra::FLAG_WRITABLE};

// Fills the limits and the default in mixed notations on purpose of variety: plain decimal, 0x,
// 16# and a negative hex number, so a reader of the files meets all of them. A string parameter
// keeps all three texts empty.
void Limits(unsigned type, unsigned pick, Param& p) {
  switch (type) {
    case zeldra::DT_SINT:
      p.low = "-100";
      p.high = "100";
      p.def = "0";
      break;
    case zeldra::DT_INT:
      p.low = "-0x10";
      p.high = "1000";
      p.def = "-5";
      break;
    case zeldra::DT_DINT:
      p.low = "-100000";
      p.high = "16#7FFFFFFF";
      p.def = "100";
      break;
    case zeldra::DT_USINT:
      p.low = "0";
      p.high = "200";
      p.def = "16#10";
      break;
    case zeldra::DT_UINT:
      p.low = "0x0";
      p.high = "0xFFFF";
      p.def = "300";
      break;
    case zeldra::DT_UDINT:
      p.low = "0";
      p.high = "4000000000";
      p.def = "7";
      break;
    case zeldra::DT_REAL:
      p.low = "-1.5";
      p.high = "250.25";
      p.def = "0.5";
      break;
    case zeldra::DT_TIME:
      p.low = "0";
      p.high = "60000";
      p.def = "100";
      break;
    case zeldra::DT_STRING:
      break;
    case zeldra::DT_BYTE:
      p.low = "16#00";
      p.high = "16#FF";
      p.def = "16#0A";
      break;
    case zeldra::DT_WORD:
      p.low = "16#0000";
      p.high = "16#FFFF";
      p.def = "16#1234";
      break;
    case zeldra::DT_DWORD:
      p.low = "0";
      p.high = "16#FFFFFFFF";
      p.def = "16#DEADBEEF";
      break;
    default:
      p.low = "0";
      p.high = "1";
      // The table of types has an even length, so `pick` is odd exactly when the type's index is.
      // DT_BOOL at index 12 thus gets "0" and DT_BOOL8 at index 13 gets "1".
      p.def = pick % 2 ? "1" : "0";
      break;
  }
}

std::string Hex(std::uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%X", v);
  return buf;
}

// Makes the value text for one line of the data file. `raw` has 24 bits; a time is cut to 0 to
// 59999, which stays below the limit of 60000 that Limits sets.
std::string ValueText(unsigned type, std::uint32_t raw, unsigned serial) {
  if (type == zeldra::DT_STRING) return "Text " + std::to_string(serial);
  if (type == zeldra::DT_TIME) return std::to_string(raw % 60000);
  std::string text;
  // Both an integer and a floating-point form are handed over, and the type decides between them.
  // The second runs from 0 to 124.875 in steps of 0.125, which binary floating point holds
  // exactly.
  CDriveParameter::SetValueStringAccordingDataType(text, type, static_cast<long>(raw),
                                                   static_cast<double>(raw % 1000) / 8.0);
  return text;
}

// The number as the data file shows it. For controller type 2000, number 522 is 2 * 256 + 10 and
// becomes "0002.0A"; a string parameter keeps the plain "522", as do all parameters of other
// controller types.
std::string NumberLabel(std::uint32_t controllerType, const Param& p) {
  char buf[32];
  if (controllerType == 2000 && p.type != zeldra::DT_STRING) {
    std::snprintf(buf, sizeof buf, "%04X.%02X", p.number >> 8, p.number & 0xFF);
  } else {
    std::snprintf(buf, sizeof buf, "%u", p.number);
  }
  return buf;
}

void WriteFile(const std::string& path, const std::string& content) {
  // Binary mode keeps the CR LF pairs and the 8-bit text as they were built. A path that cannot be
  // opened also ends in the exception below, since writing to an unopened stream leaves it failed.
  std::ofstream out(path, std::ios::binary);
  out << content;
  if (!out) throw std::runtime_error("cannot write " + path);
}

// 1252 text as UTF-8 (the generated texts use only ASCII and the degree sign).
std::string Utf8(const std::string& text) {
  std::string out;
  for (const char c : text) {
    // The cast is needed where char is signed: there the byte 0xB0 reads as -80 and would never
    // equal 0xB0.
    if (static_cast<unsigned char>(c) == 0xB0) {
      out += "\xC2\xB0";
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

GeneratedDrive GenerateDrive(const std::string& dir, unsigned parameters,
                             std::uint32_t controllerType) {
  Sequence seq;
  std::vector<Param> params;
  std::uint32_t offset = 0;
  GeneratedDrive drive;
  drive.controllerType = controllerType;
  drive.paramTableVersion = 12;
  drive.firmwareVersion = "3.08";

  for (unsigned i = 0; i < parameters; ++i) {
    Param p;
    const std::uint32_t group = 1 + i / 200;
    // Type 2000 puts 200 parameters into a group, so the index stays below 256 and cannot run into
    // the group. Parameter 205 becomes 2 * 256 + 5 = 517, that is group 2, index 5; for other
    // types it is simply 305.
    p.number = controllerType == 2000 ? group * 256 + i % 200 : 100 + i;
    p.key = i == 0 ? 327 : 1000 + i;
    const unsigned pick = seq.Next();
    if (i == 0) {
      p.kind = Kind::Simple;
      p.type = zeldra::DT_UINT;
      p.name = "ControllerTypeId";
      p.low = "0";
      p.high = "65535";
      p.def = std::to_string(controllerType);
      p.flags = 0;
    } else {
      // Parameters 5, 22, 39 and so on are data sets, and 3, 16, 29 and so on arrays. Where both
      // rules match, as for 107, the data set wins, so no parameter is both.
      p.kind = i % 17 == 5 ? Kind::DataSet : i % 13 == 3 ? Kind::Array : Kind::Simple;
      p.type = kTypes[pick % 14];
      // Arrays of strings are not generated; the type is changed before Limits runs, so that the
      // limits fit the new type.
      if (p.kind == Kind::Array && p.type == zeldra::DT_STRING) p.type = zeldra::DT_DINT;
      p.name = p.kind == Kind::DataSet ? "Axis_Ds0_Param" + std::to_string(i)
                                       : "Param" + std::to_string(i);
      Limits(p.type, pick, p);
      p.flags = kFlagChoices[(pick >> 4) % 7];
      p.unit = kUnits[(pick >> 8) % 7];
    }
    p.description = "Parameter " + std::to_string(i) + " of the drive";
    if (p.kind == Kind::Array) p.arrayLength = 2 + pick % 15;
    const unsigned size = CDriveParameter::GetDataTypeSize(p.type);
    // Storage is packed without gaps, the base entry first and its eight instances after it. With
    // a size of 4 and a start at 100, the base lies at 100, the instances at 104 to 132, and the
    // next parameter at 136.
    p.offset = offset;
    offset += size * (p.arrayLength ? p.arrayLength : 1);
    if (p.kind == Kind::DataSet) {
      for (int ds = 1; ds <= 8; ++ds) {
        p.instanceOffsets[ds] = offset;
        offset += size;
      }
    }
    params.push_back(p);
  }

  // Text TPX, CR LF lines, 8-bit text.
  std::ostringstream text;
  text << "(* Tarvo drive parameter definitions, generated *)\r\n"
       << "ParamTableVersion: " << drive.paramTableVersion << " \r\n"
       << "FirmwareVersion: " << drive.firmwareVersion << "       (* 20:Download *)\r\n"
       << "ControllerType: " << controllerType << "\r\n"
       << "\r\n"
       << "VAR_GLOBAL\r\n";
  // Writes one line of the text file and counts it, so a data-set parameter adds nine to
  // definitionCount and any other adds one. Unlike in the data file, the label has no leading
  // zeros: number 522 is "2.A" here for type 2000.
  const auto declare = [&](const Param& p, const std::string& name, int ds, std::uint32_t off) {
    std::string type = CDriveParameter::GetDataTypeString(p.type);
    if (p.arrayLength) type += "_" + std::to_string(p.arrayLength) + "_QXARRAY";
    std::string label = controllerType == 2000 ? Hex(p.number >> 8) + "." + Hex(p.number & 0xFF)
                                               : std::to_string(p.number);
    text << "    " << name << " AT %MD3." << off << " : " << type << "; (* P" << label << ": "
         << p.description << " *) (* F:" << Hex(p.flags) << " Ds:" << ds << " Min:" << p.low
         << " Max:" << p.high << " Def:" << p.def << " U:" << p.unit << " K:" << p.key << " *)\r\n";
    ++drive.definitionCount;
  };
  for (const Param& p : params) {
    if (p.kind == Kind::DataSet) {
      declare(p, p.name, 0, p.offset);
      for (int ds = 1; ds <= 8; ++ds) {
        std::string name = p.name;
        // The name was built with "_Ds0_" in it, so find succeeds; without it, replace would
        // throw. "Axis_Ds0_Param5" becomes "Axis_Ds3_Param5" for data set 3.
        name.replace(name.find("_Ds0_"), 5, "_Ds" + std::to_string(ds) + "_");
        declare(p, name, ds, p.instanceOffsets[ds]);
      }
      // Eight bits for eight instances. Parameter 5 is the first data set, so the mask stays 0
      // when fewer than six parameters are asked for.
      drive.dataSetMask = 0xFF;
    } else {
      declare(p, p.name, -1, p.offset);
    }
  }
  text << "END_VAR\r\n";

  // XML TPX, UTF-8.
  std::ostringstream xml;
  xml << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      << "<driveConfiguration>\n"
      << "  <definition driveCategory=\"TarvoR_drive\" driveVers=\"" << drive.firmwareVersion
      << "\" driveTable=\"V" << drive.paramTableVersion << "\"/>\n"
      << "  <item class=\"paramList\">\n    <list>\n";
  for (const Param& p : params) {
    const char* objectType = p.kind == Kind::Simple ? "1" : p.kind == Kind::DataSet ? "2" : "3";
    std::string type = CDriveParameter::GetDataTypeString(p.type);
    std::string arrayType;
    if (p.arrayLength) {
      // For an array, dataType carries the length in its name and arrayType names the element type
      // alone.
      arrayType = type;
      type += "_" + std::to_string(p.arrayLength) + "_QXARRAY";
    }
    xml << "      <item class=\"parameter\">\n        <definition name=\"" << p.name << "\" id=\""
        << p.key << "\" number=\"" << p.number << "\" objectType=\"" << objectType
        << "\" dataType=\"" << type << "\"";
    if (!arrayType.empty()) xml << " arrayType=\"" << arrayType << "\"";
    // The texts go into the attributes without escaping, so names, units and limits must stay free
    // of quotes, ampersands and angle brackets. The yes/no attributes are spelled in different
    // ways, and a reader has to understand them all.
    xml << " address=\"" << p.offset << "\" lowLimit=\"" << p.low << "\" highLimit=\"" << p.high
        << "\" defaultValue=\"" << p.def << "\" unit=\"" << Utf8(p.unit) << "\""
        << " accessType=\"" << (p.flags & zeldra::FLAG_WRITABLE ? "rw" : "ro") << "\""
        << " retain=\"" << (p.flags & zeldra::FLAG_RETAIN ? "TRUE" : "false") << "\""
        << " download=\"" << (p.flags & zeldra::FLAG_DOWNLOAD ? "1" : "0") << "\""
        << " hidden=\"" << (p.flags & zeldra::FLAG_HIDDEN ? "true" : "no") << "\""
        << " PDOmapping=\"" << (p.flags & zeldra::FLAG_PDO_MAPPING ? "true" : "false") << "\"/>\n";
    if (p.kind == Kind::DataSet) {
      xml << "        <configuration>\n";
      for (int ds = 1; ds <= 8; ++ds) {
        xml << "          <actualValue dataset=\"" << ds << "\" address=\"" << p.instanceOffsets[ds]
            << "\"/>\n";
      }
      xml << "        </configuration>\n";
    }
    xml << "      </item>\n";
  }
  xml << "    </list>\n  </item>\n</driveConfiguration>\n";

  // TPD, as the upload writes it: hidden parameters and base entries left out.
  std::ostringstream tpd;
  tpd << ";Generated parameter set\r\n"
      << ";18. December 2026 , 10:49\r\n"
      << "#Dvs 0002\r\n"
      << "#Typ: Tarvo-LC\r\n"
      << "#Ver: " << drive.paramTableVersion << "\r\n"
      << "#ControllerType: " << controllerType << "\r\n"
      << "#FirmVer: " << drive.firmwareVersion << "\r\n"
      << "\r\n"
      << "P-Nr; DS; Value; Name; P-Key\r\n";
  unsigned serial = 0;
  // Writes the value lines of one parameter or instance and records the same texts as expected
  // values. `ds` is -1 for a parameter without data sets, both in the file and in the key word.
  const auto value = [&](const Param& p, const std::string& name, int ds) {
    const std::uint32_t word = CDriveParameter::MakeWord(p.key, ds);
    if (p.arrayLength == 0) {
      ExpectedValue v{word, p.number, 0, name, ValueText(p.type, seq.Next(), serial++)};
      tpd << NumberLabel(controllerType, p) << ";" << ds << ";" << v.valueText << ";" << name << ";"
          << p.key << "\r\n";
      drive.values.push_back(v);
      return;
    }
    for (std::uint32_t e = 0; e < p.arrayLength; ++e) {
      // Just the first element's line carries data set, name and key, and the expected name is
      // empty for the others. Array 259 with key 1003 gives "259.0;-1;value;Param3;1003" and then
      // "259.1;;value;;". The number is decimal here even for type 2000.
      ExpectedValue v{word, p.number, e, e == 0 ? name : "",
                      ValueText(p.type, seq.Next(), serial++)};
      tpd << p.number << "." << e << ";";
      if (e == 0) {
        tpd << ds << ";" << v.valueText << ";" << name << ";" << p.key << "\r\n";
      } else {
        tpd << ";" << v.valueText << ";;\r\n";
      }
      drive.values.push_back(v);
    }
  };
  for (const Param& p : params) {
    // Skipped before any draw, so hidden parameters use up neither a value of the sequence nor a
    // serial number.
    if (p.flags & zeldra::FLAG_HIDDEN) continue;
    if (p.kind == Kind::DataSet) {
      for (int ds = 1; ds <= 8; ++ds) {
        std::string name = p.name;
        name.replace(name.find("_Ds0_"), 5, "_Ds" + std::to_string(ds) + "_");
        value(p, name, ds);
      }
    } else {
      value(p, p.name, -1);
    }
  }

  drive.textTpx = dir + "/drive.tpx";
  drive.xmlTpx = dir + "/drive_xml.tpx";
  drive.tpd = dir + "/drive.tpd";
  WriteFile(drive.textTpx, text.str());
  WriteFile(drive.xmlTpx, xml.str());
  WriteFile(drive.tpd, tpd.str());
  return drive;
}

std::size_t ReadLines(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) std::abort();
  char* line = nullptr;
  std::size_t cap = 0;
  std::size_t lines = 0;
  while (getline(&line, &cap, f) >= 0) ++lines;
  std::free(line);
  std::fclose(f);
  return lines;
}

}  // namespace params_fixtures
