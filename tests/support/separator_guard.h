#pragma once
// Sets the decimal separator for one test and puts the previous one back.
#include "platform/core/conversions.h"

namespace trimora::test {

class SeparatorGuard {
  public:
    explicit SeparatorGuard(char separator) : saved_(DecimalSeparator()) {
        SetDecimalSeparator(separator);
    }
    ~SeparatorGuard() { SetDecimalSeparator(saved_); }
    SeparatorGuard(const SeparatorGuard&) = delete;
    SeparatorGuard& operator=(const SeparatorGuard&) = delete;

  private:
    char saved_;
};

} // namespace trimora::test
