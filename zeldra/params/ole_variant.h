#pragma once

#include <cstdint>
#include <string>

#include "zeldra/zeldra_export.h"

namespace zeldra {

// Variant type codes of the drive data types (the OLE Automation VARTYPE numbers, which the
// Windows tool and its files use).
enum : std::uint16_t {
  VT_EMPTY = 0,
  VT_I2 = 2,
  VT_I4 = 3,
  VT_R4 = 4,
  VT_R8 = 5,
  VT_BSTR = 8,
  VT_BOOL = 11,
  VT_I1 = 16,
  VT_UI1 = 17,
  VT_UI2 = 18,
  VT_UI4 = 19,
};

// A small value of one variant type: the type code `vt` says which member is meaningful.
// Strings are 8-bit text (`bstrVal`), as every text of the library.
struct ZELDRA_EXPORT OleVariant {
  std::uint16_t vt = VT_EMPTY;
  union {
    std::int8_t cVal;
    std::uint8_t bVal;
    std::int16_t iVal;
    std::uint16_t uiVal;
    std::int32_t lVal;
    std::uint32_t ulVal;
    float fltVal;
    double dblVal;
    std::int16_t boolVal;  // VT_BOOL: -1 true, 0 false
  };
  std::string bstrVal;

  OleVariant() : dblVal(0.0) {}

  static OleVariant I1(std::int8_t v) {
    OleVariant r;
    r.vt = VT_I1;
    r.cVal = v;
    return r;
  }
  static OleVariant UI1(std::uint8_t v) {
    OleVariant r;
    r.vt = VT_UI1;
    r.bVal = v;
    return r;
  }
  static OleVariant I2(std::int16_t v) {
    OleVariant r;
    r.vt = VT_I2;
    r.iVal = v;
    return r;
  }
  static OleVariant UI2(std::uint16_t v) {
    OleVariant r;
    r.vt = VT_UI2;
    r.uiVal = v;
    return r;
  }
  static OleVariant I4(std::int32_t v) {
    OleVariant r;
    r.vt = VT_I4;
    r.lVal = v;
    return r;
  }
  static OleVariant UI4(std::uint32_t v) {
    OleVariant r;
    r.vt = VT_UI4;
    r.ulVal = v;
    return r;
  }
  static OleVariant R4(float v) {
    OleVariant r;
    r.vt = VT_R4;
    r.fltVal = v;
    return r;
  }
  static OleVariant R8(double v) {
    OleVariant r;
    r.vt = VT_R8;
    r.dblVal = v;
    return r;
  }
  static OleVariant Bool(bool v) {
    OleVariant r;
    r.vt = VT_BOOL;
    r.boolVal = v ? -1 : 0;
    return r;
  }
  static OleVariant Bstr(std::string v) {
    OleVariant r;
    r.vt = VT_BSTR;
    r.bstrVal = std::move(v);
    return r;
  }
};

}  // namespace zeldra
