#pragma once
// Number text for OBJ files, written and read without the C library's
// formatted I/O: exact, locale-independent and fast.
//
// formatFixed6 gives byte for byte what printf's "%f" gives for a float
// (fixed notation, six decimals, ties to even on the exact binary value,
// "nan"/"-nan"/"inf"/"-inf" as glibc prints them). parseFloat reads what
// strtof reads in the "C" locale and gives the same correctly rounded float.

#include <cstddef>
#include <cstdint>

namespace tavox::obj {

// The longest "%f" text of a float: a sign, 39 integer digits, ".", 6 decimals.
inline constexpr size_t kMaxFixed6Length = 47;
inline constexpr size_t kMaxUnsignedLength = 20;

// Writes the "%f" text of `value` at `out` (no terminator); returns its end.
char* formatFixed6(char* out, float value);
// Writes the decimal digits of `value` at `out`; returns the end.
char* formatUnsigned(char* out, uint64_t value);

// Skips white space (as isspace in the "C" locale) and reads one number as
// strtof does (decimal, hexadecimal, "inf", "infinity", "nan", "nan(...)"),
// never looking at `end` or beyond. Returns the first character after the
// number, or null when no number starts there (`out` unchanged).
const char* parseFloat(const char* p, const char* end, float& out);

}  // namespace tavox::obj
