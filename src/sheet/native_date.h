// The sheet's own dates hold two digits of the year (DDMMYY). They are read back in the window
// that today's spreadsheet programs use for a two-digit year typed in: 30 to 99 are 1930 to
// 1999, 00 to 29 are 2000 to 2029. A day outside those hundred years has no native date of its
// own: an import keeps it a number of days with a date format.
#pragma once

namespace conv::sheet {

constexpr int kFirstDateYear = 1930;
constexpr int kLastDateYear = 2029;

constexpr int century_year(int two_digits) { return two_digits < 30 ? 2000 + two_digits : 1900 + two_digits; }

}  // namespace conv::sheet
