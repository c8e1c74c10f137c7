// What the object layers share with the database engine besides engine.h:
// the field types, and the engine's text form (UTF-8) of BSTRs.
#pragma once

#include <cstddef>
#include <string>

#include "platform/oleaut/oleauto.h"

namespace jet {

enum FieldType : short {
    kBoolean = 1, kByte = 2, kInteger = 3, kLong = 4, kCurrency = 5, kSingle = 6,
    kDouble = 7, kDate = 8, kBinary = 9, kText = 10, kLongBinary = 11, kMemo = 12,
};

std::string Utf8FromWide(const OLECHAR* p, size_t n);
std::string Utf8FromBstr(BSTR b);
BSTR BstrFromUtf8(const char* p, size_t n);
inline BSTR BstrFromUtf8(const std::string& s) { return BstrFromUtf8(s.data(), s.size()); }

}  // namespace jet
