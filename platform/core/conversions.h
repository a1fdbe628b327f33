#pragma once
// The platform's text conversions, exact to the syntax and messages the windows show.
// Plain C++: the engine, the command line and the windows share them.
#include <cstdint>
#include <string>

namespace trimora {

// The decimal separator typed and shown in numbers. It is the user's locale's
// separator; '.' until SetDecimalSeparator is called (the program calls it once at
// start with DecimalSeparatorFromSystemLocale()).
char DecimalSeparator();
void SetDecimalSeparator(char separator);
// The separator of the locale the environment names (LC_ALL, LC_NUMERIC, LANG), '.'
// when it cannot be found.
char DecimalSeparatorFromSystemLocale();

// Strict integer conversion: optional leading spaces, then an optional sign and decimal
// digits that fit a signed 32-bit integer, or a "$", "x" or "0x" prefix (either case of x)
// with up to eight hexadecimal digits taken as a 32-bit two's-complement value. The whole
// text must be used and hold at least one digit. Throws EConvertError
// "'<text>' is not a valid integer value".
std::int32_t StrToInt(const std::string& text);
bool TryStrToInt(const std::string& text, std::int32_t& value);

// Real conversion: optional leading and trailing spaces, an optional sign, digits with at
// most one decimal separator (DecimalSeparator()), an optional exponent after "E" or "e".
// No thousands separators. Throws EConvertError "'<text>' is not a valid floating point value".
double StrToFloat(const std::string& text);
bool TryStrToFloat(const std::string& text, double& value);

// The default real rendering: 15 significant digits, trailing zeros dropped, fixed
// notation for 0 and magnitudes in [0.0001, 1e15), otherwise scientific ("1.5E20",
// "1E-5"); the decimal separator is DecimalSeparator().
std::string FloatToStr(double value);

} // namespace trimora
