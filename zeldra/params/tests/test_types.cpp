// Data types, value texts, clamping and the integer parse of value texts.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <string>

#include "zeldra/params/drive_parameter.h"
#include "zeldra/params/drive_parameter_value.h"

using zeldra::CDriveParameter;
using zeldra::CDriveParameterValue;
using zeldra::OleVariant;

TEST(DataTypes, TableAndOutOfRange) {
  EXPECT_STREQ(CDriveParameter::GetDataTypeString(15), "???");
  EXPECT_STREQ(CDriveParameter::GetDataTypeString(9), "STRING");
  EXPECT_EQ(CDriveParameter::GetDataTypeSize(15), 0u);
  EXPECT_EQ(CDriveParameter::GetDataTypeSize(9), 85u);
  CDriveParameter p;
  p.dataType = 15;
  EXPECT_EQ(p.GetOleDataType(), 0);
  p.dataType = zeldra::DT_TIME;
  EXPECT_EQ(p.GetOleDataType(), zeldra::VT_UI4);
  EXPECT_EQ(zeldra::FindDriveDataType("bool8"), 14u);
  EXPECT_EQ(zeldra::FindDriveDataType("Dint"), 3u);
  EXPECT_EQ(zeldra::FindDriveDataType("???"), 0u);
  EXPECT_EQ(zeldra::FindDriveDataType("LREAL"), 0u);
  EXPECT_EQ(p.dataSet, -1);
  // The lookup word holds the data set in its top byte and the number in the 24 bits below: 77 is
  // 0x4D, and -1 becomes 0xFF.
  EXPECT_EQ(CDriveParameter::MakeWord(77, -1), 0xFF00004Du);
  // Only the low 24 bits of the number survive: 0x12345678 loses its 0x12 and data set 2 takes
  // that place. Numbers that differ only in the top byte therefore share a word.
  EXPECT_EQ(CDriveParameter::MakeWord(0x12345678, 2), 0x02345678u);
}

// The integer types take their value from raw and DT_REAL takes it from real; the first DT_REAL
// case sets both to show that raw is ignored.
struct RawCase {
  unsigned type;
  long raw;
  double real;
  const char* text;
};

// Raw values are cut to the width of the type before the sign is applied: 0x12348000 leaves
// 0x8000, which is -32768 as DT_INT and 32768 as DT_UINT.
TEST(ValueText, FromRawValues) {
  const RawCase cases[] = {
      {zeldra::DT_SINT, 0xFF, 0, "-1"},
      {zeldra::DT_INT, 0x12348000, 0, "-32768"},
      {zeldra::DT_UINT, 0x12348000, 0, "32768"},
      {zeldra::DT_DINT, -7, 0, "-7"},
      {zeldra::DT_USINT, 0x1FF, 0, "255"},
      {zeldra::DT_UDINT, -1, 0, "4294967295"},
      {zeldra::DT_REAL, 12345, 3.14159, "3.1416"},
      {zeldra::DT_REAL, 0, -0.5, "-0.5000"},
      {zeldra::DT_BYTE, 0x0A, 0, "16#0A"},
      {zeldra::DT_WORD, 0xAB, 0, "16#00AB"},
      {zeldra::DT_DWORD, 0xBEEF, 0, "16#0000BEEF"},
      {zeldra::DT_BOOL, 2, 0, "true"},
      {zeldra::DT_BOOL8, 0, 0, "false"},
      {zeldra::DT_UNKNOWN, 5, 0, ""},
      {zeldra::DT_TIME, 5, 0, "keep"},
      {zeldra::DT_STRING, 5, 0, "keep"},
      {15, 5, 0, "keep"},
  };
  for (const auto& c : cases) {
    // The starting text separates two outcomes: DT_UNKNOWN empties it, while DT_TIME, DT_STRING
    // and type 15 leave it alone. The call returns true in both.
    std::string text = "keep";
    EXPECT_TRUE(CDriveParameter::SetValueStringAccordingDataType(text, c.type, c.raw, c.real));
    EXPECT_EQ(text, c.text) << "type " << c.type;
  }
}

TEST(ValueText, RealIgnoresProcessLocale) {
  // A locale with a decimal comma; without one the test proves nothing.
  const char* set = std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
  if (set == nullptr) GTEST_SKIP() << "no locale de_DE.UTF-8 on this machine";
  std::string text;
  // Both directions are covered: writing must use the point, and reading "2.5" must not stop at
  // it, which would give 2.
  CDriveParameter::SetValueStringAccordingDataType(text, zeldra::DT_REAL, 0, 1.25);
  EXPECT_EQ(text, "1.2500");
  CDriveParameterValue v;
  v.valueText = "2.5";
  double d = 0;
  EXPECT_EQ(v.GetParameterValue(d), 1);
  EXPECT_EQ(d, 2.5);
  // The locale belongs to the whole process, so it is put back for the tests that run after this
  // one.
  std::setlocale(LC_NUMERIC, "C");
}

struct VariantCase {
  unsigned type;
  OleVariant variant;
  const char* text;
};

// The text depends on the declared type and the variant's own type together. DT_BOOL gives "true"
// from a UI1 but hex digits from a UI4, and an R8 is padded to nine characters where an R4 is not.
// A pair that does not fit empties the text and still returns true.
TEST(ValueText, FromVariants) {
  const VariantCase cases[] = {
      {zeldra::DT_BYTE, OleVariant::UI1(0x0A), "16#A"},
      {zeldra::DT_USINT, OleVariant::UI1(200), "200"},
      {zeldra::DT_SINT, OleVariant::I1(-3), "-3"},
      {zeldra::DT_BOOL, OleVariant::UI1(4), "true"},
      {zeldra::DT_INT, OleVariant::I2(-2), "-2"},
      {zeldra::DT_UINT, OleVariant::UI2(65535), "65535"},
      {zeldra::DT_WORD, OleVariant::UI2(0xAB), "16#00AB"},
      {zeldra::DT_BOOL8, OleVariant::UI2(0), "false"},
      {zeldra::DT_DINT, OleVariant::I4(-100000), "-100000"},
      {zeldra::DT_UDINT, OleVariant::UI4(4000000000u), "4000000000"},
      {zeldra::DT_TIME, OleVariant::UI4(1500), "1500"},
      {zeldra::DT_DWORD, OleVariant::UI4(0xDEADBEEF), "16#DEADBEEF"},
      {zeldra::DT_BOOL, OleVariant::UI4(1), "16#00000001"},
      {zeldra::DT_BOOL, OleVariant::Bool(true), "true"},
      {zeldra::DT_WORD, OleVariant::Bool(true), "16#FFFFFFFF"},
      {zeldra::DT_REAL, OleVariant::R4(2.5f), "2.5000"},
      {zeldra::DT_REAL, OleVariant::R8(2.5), "   2.5000"},
      {zeldra::DT_DINT, OleVariant::R4(2.5f), ""},
      {zeldra::DT_STRING, OleVariant::Bstr("Achse \xE4"), "Achse \xE4"},
      {zeldra::DT_DINT, OleVariant::Bstr("x"), ""},
      {zeldra::DT_DINT, OleVariant(), ""},
  };
  for (const auto& c : cases) {
    std::string text = "old";
    EXPECT_TRUE(CDriveParameter::SetValueStringFromOleData(text, c.type, c.variant));
    EXPECT_EQ(text, c.text) << "type " << c.type << " vt " << c.variant.vt;
  }
  // A type outside the table also empties the text, but unlike a pair that does not fit it returns
  // false.
  std::string text = "old";
  EXPECT_FALSE(CDriveParameter::SetValueStringFromOleData(text, 15, OleVariant::UI1(1)));
  EXPECT_EQ(text, "");
}

// For the clamped types, result is 1 when the stored value differs from the number read from
// source, whether a limit or the cut to the type's width changed it.
struct ClampCase {
  unsigned type;
  const char* low;
  const char* high;
  const char* source;
  int result;
  std::uint32_t stored;  // the variant's value widened to 32 bits (ulVal of its width)
};

// Signed values are read through the unsigned member of their width, so no sign is carried into
// the upper bits: -16 in 16 bits gives 0xFFF0, not 0xFFFFFFF0.
std::uint32_t Stored(const OleVariant& v) {
  switch (v.vt) {
    case zeldra::VT_I1:
    case zeldra::VT_UI1:
      return v.bVal;
    case zeldra::VT_I2:
    case zeldra::VT_UI2:
      return v.uiVal;
    default:
      return v.ulVal;
  }
}

// The number is cut to the type's width first and compared with the limits after that. For
// DT_USINT 0 to 200, 300 becomes 44 and passes the limits, while 250 fits into 8 bits and is
// lowered to 200. A low limit that is no number, as "abc", does not switch off the high one.
TEST(Clamping, LimitsInEveryForm) {
  const ClampCase cases[] = {
      {zeldra::DT_USINT, "0", "200", "300", 1, 44},  // cut to 8 bits before the limits
      {zeldra::DT_USINT, "0", "200", "250", 1, 200},
      {zeldra::DT_USINT, "0", "200", "16#10", 0, 16},
      {zeldra::DT_BYTE, "16#10", "16#F0", "16#FF", 1, 0xF0},
      {zeldra::DT_BYTE, "16#10", "16#F0", "0x05", 1, 0x10},
      {zeldra::DT_INT, "-0x10", "0x100", "-20", 1, 0xFFF0},
      {zeldra::DT_INT, "-0x10", "0x100", "-0x20", 0, 0},  // "-0x" is a form of the low limit only
      {zeldra::DT_INT, "-100", "100", "0x7FFF", 1, 100},
      {zeldra::DT_SINT, "-100", "100", "200", 1, 0xC8},  // 200 is -56 in 8 bits, within limits
      {zeldra::DT_DINT, "-100000", "16#7FFFFFFF", "-200000", 1,
       static_cast<std::uint32_t>(-100000)},
      {zeldra::DT_UDINT, "", "", "-5", 0, 0xFFFFFFFBu},  // no limits
      {zeldra::DT_UDINT, "abc", "1000", "5000", 1, 1000},
      {zeldra::DT_WORD, "0", "16#FFFF", "70000", 1, 70000 & 0xFFFF},
      {zeldra::DT_DWORD, "0", "16#FFFFFFFF", "16#DEADBEEF", 0, 0xDEADBEEF},
      {zeldra::DT_TIME, "0", "10", "500", 0, 500},  // not clamped
      {zeldra::DT_BOOL, "0", "1", "300", 0, 44},    // not clamped, low byte
  };
  for (const auto& c : cases) {
    CDriveParameter p;
    p.dataType = c.type;
    p.lowLimit = c.low;
    p.highLimit = c.high;
    OleVariant v;
    EXPECT_EQ(p.SetOleDataFromValueString(v, c.source), c.result)
        << p.GetDataTypeString() << " " << c.source;
    // The variant must get the OLE type that belongs to the data type in every case, clamped or
    // not.
    EXPECT_EQ(v.vt, p.GetOleDataType());
    EXPECT_EQ(Stored(v), c.stored) << p.GetDataTypeString() << " " << c.source;
  }
}

TEST(Clamping, RealStringAndErrors) {
  CDriveParameter p;
  p.dataType = zeldra::DT_REAL;
  p.lowLimit = "-1.5";
  p.highLimit = "250.25";
  OleVariant v;
  EXPECT_EQ(p.SetOleDataFromValueString(v, "300"), 1);
  EXPECT_EQ(v.vt, zeldra::VT_R4);
  EXPECT_FLOAT_EQ(v.fltVal, 250.25f);
  EXPECT_EQ(p.SetOleDataFromValueString(v, "-7.75"), 1);
  EXPECT_FLOAT_EQ(v.fltVal, -1.5f);
  EXPECT_EQ(p.SetOleDataFromValueString(v, "12.5"), 0);
  EXPECT_FLOAT_EQ(v.fltVal, 12.5f);

  p.dataType = zeldra::DT_STRING;
  EXPECT_EQ(p.SetOleDataFromValueString(v, "Achse 1"), 0);
  EXPECT_EQ(v.vt, zeldra::VT_BSTR);
  EXPECT_EQ(v.bstrVal, "Achse 1");

  // A null source and DT_UNKNOWN return -2 and must leave the variant as it was, which the 7
  // proves. A type outside the table has its own code, -1.
  OleVariant untouched = OleVariant::UI2(7);
  p.dataType = zeldra::DT_UINT;
  EXPECT_EQ(p.SetOleDataFromValueString(untouched, nullptr), -2);
  EXPECT_EQ(untouched.uiVal, 7);
  p.dataType = zeldra::DT_UNKNOWN;
  EXPECT_EQ(p.SetOleDataFromValueString(untouched, "1"), -2);
  EXPECT_EQ(untouched.uiVal, 7);
  p.dataType = 15;
  EXPECT_EQ(p.SetOleDataFromValueString(untouched, "1"), -1);
}

struct ParseCase {
  const char* text;
  int result;
  std::uint32_t value;
};

// Digits are read up to the first character that does not fit, so "12abc" gives 12 and "abc"
// fails. Results are kept to 32 bits: 4294967296 is 2^32 and wraps to 0, yet counts as read.
TEST(ValueParse, IntegerForms) {
  const ParseCase cases[] = {
      {"-0x10", 1, 0xFFFFFFF0u},
      {"-5", 1, 0xFFFFFFFBu},
      {"abc", 0, 0},
      {"16#ff", 1, 255},
      {"16#FFFFFFFF", 1, 0xFFFFFFFFu},
      {"0x1A", 1, 26},
      {"42", 1, 42},
      {"  7", 1, 7},
      {"true", 0, 0},
      {"", 0, 0},
      {"12abc", 1, 12},
      {"4294967296", 1, 0},
  };
  for (const auto& c : cases) {
    CDriveParameterValue v;
    v.valueText = c.text;
    // 99 shows whether a failed parse writes to its output; it must not. The full unsigned long is
    // compared, so "-5" may not carry its sign beyond 32 bits where the type is wider.
    unsigned long value = 99;
    EXPECT_EQ(v.GetParameterValue(value), c.result) << c.text;
    EXPECT_EQ(value, c.result ? c.value : 99u) << c.text;
  }
}

TEST(ValueParse, SetParameterValueAndReal) {
  CDriveParameterValue v;
  // Written values are hex with small letters and no leading zeros, a form the integer parse reads
  // back.
  v.SetParameterValue(255);
  EXPECT_EQ(v.valueText, "16#ff");
  v.SetParameterValue(0xFFFFFFF0ul);
  EXPECT_EQ(v.valueText, "16#fffffff0");
  v.valueText = "1e3";
  double d = 0;
  // The type of the argument picks the overload: a double gets the real parse, which understands
  // the exponent in "1e3".
  EXPECT_EQ(v.GetParameterValue(d), 1);
  EXPECT_EQ(d, 1000.0);
  v.valueText = "x";
  EXPECT_EQ(v.GetParameterValue(d), 0);
}
