// Text to number in the "C" locale: the decimal separator is always '.', whatever locale
// the host process has chosen.
#include <locale.h>
#include <stdlib.h>

#include "engine/base/platform.h"

namespace vorex {

namespace {

#ifdef _WIN32
_locale_t classicLocale() {
    static const _locale_t locale = _create_locale(LC_NUMERIC, "C");
    return locale;
}
#else
locale_t classicLocale() {
    static const locale_t locale = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(0));
    return locale;
}
#endif

}  // namespace

double textToNumber(const char* text) {
    if (text == nullptr) return 0.0;
#ifdef _WIN32
    const _locale_t locale = classicLocale();
    if (locale != nullptr) return _strtod_l(text, nullptr, locale);
#else
    const locale_t locale = classicLocale();
    if (locale != static_cast<locale_t>(0)) return strtod_l(text, nullptr, locale);
#endif
    return strtod(text, nullptr);
}

}  // namespace vorex
