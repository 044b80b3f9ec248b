// The sheet's own dates hold two digits of the year (DDMMYY). They are read back in the window
// that today's spreadsheet programs use for a two-digit year typed in: 30 to 99 are 1930 to
// 1999, 00 to 29 are 2000 to 2029. A day outside those hundred years has no native date of its
// own: an import keeps it a number of days with a date format.
#pragma once

namespace conv::sheet {

constexpr int kFirstDateYear = 1930;
constexpr int kLastDateYear = 2029;

constexpr int century_year(int two_digits) { return two_digits < 30 ? 2000 + two_digits : 1900 + two_digits; }

// Days from 1 January 1970 to a day of the proleptic Gregorian calendar, and back, by the usual
// year shifted to begin in March.
constexpr long days_from_civil(long y, long m, long d) {
  y -= m <= 2;
  const long era = (y >= 0 ? y : y - 399) / 400;
  const long yoe = y - era * 400;
  const long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}
constexpr void civil_from_days(long z, int& year, int& month, int& day) {
  z += 719468;
  const long era = (z >= 0 ? z : z - 146096) / 146097;
  const long doe = z - era * 146097;
  const long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const long mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  year = static_cast<int>(yoe + era * 400 + (month <= 2));
}
static_assert(days_from_civil(1970, 1, 1) == 0 && days_from_civil(1899, 12, 30) == -25569);

}  // namespace conv::sheet
