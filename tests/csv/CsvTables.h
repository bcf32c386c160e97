// Tables the export and import tests share: a field of every type, and
// records of the types' edge values.
#pragma once

#include <cstdint>
#include <limits>
#include <vector>

#include "VekTestSupport.h"

namespace csvtest {

using vektest::Raw;
using vektest::StringValue;

// A field of every type, and an index on Count.
inline const vektest::TableDef kEveryType = {{{"Name", fkString},
                                              {"Letter", fkChar},
                                              {"Small", fkShort},
                                              {"Count", fkLong},
                                              {"Big", fkInt64},
                                              {"Tiny", fkByte},
                                              {"Mid", fkWord},
                                              {"Wide", fkLongWord},
                                              {"Huge", fkUInt64},
                                              {"Ratio", fkSingle},
                                              {"Amount", fkDouble},
                                              {"Done", fkBoolean}},
                                             {{"ByCount", {4}}}};

// Three records of kEveryType holding the types' edge values: the smallest
// and largest integers, -0.0, NaN, both infinities, char E9 and 0, a string
// with a quote, a delimiter and a CRLF, an empty string.
inline const std::vector<vektest::Record> kEdgeRecords = {
    {StringValue("plain"), Raw<uint8_t>('A'), Raw<int16_t>(-32768), Raw<int32_t>(7),
     Raw(std::numeric_limits<int64_t>::min()), Raw<uint8_t>(255), Raw<uint16_t>(65535),
     Raw<uint32_t>(4294967295u), Raw(std::numeric_limits<uint64_t>::max()), Raw(0.1f), Raw(-0.0),
     Raw<uint8_t>(1)},
    {StringValue("a,\"b\"\r\nc"), Raw<uint8_t>(0xE9), Raw<int16_t>(32767), Raw<int32_t>(-3),
     Raw(std::numeric_limits<int64_t>::max()), Raw<uint8_t>(0), Raw<uint16_t>(0), Raw<uint32_t>(0),
     Raw<uint64_t>(0), Raw(std::numeric_limits<float>::quiet_NaN()),
     Raw(std::numeric_limits<double>::infinity()), Raw<uint8_t>(0)},
    {StringValue(""), Raw<uint8_t>(0), Raw<int16_t>(0), Raw<int32_t>(5), Raw<int64_t>(0), Raw<uint8_t>(1),
     Raw<uint16_t>(2), Raw<uint32_t>(3), Raw<uint64_t>(4), Raw(-std::numeric_limits<float>::infinity()),
     Raw(1e-300), Raw<uint8_t>(1)},
};

}  // namespace csvtest
