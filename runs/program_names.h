#pragma once

// The two programs, which differ only in the names of the PNG sources they
// read: the variant's end in "en" (weatherName000en.png).

constexpr const char* BASE_PROGRAM_NAME = "weather-name-patcher";
constexpr const char* VARIANT_PROGRAM_NAME = "weather-name-patcher-en";
constexpr const char* VARIANT_SOURCE_SUFFIX = "en";
