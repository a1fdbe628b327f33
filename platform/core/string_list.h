#pragma once
// The platform's list of text lines, with its file rules: lines written end in CR LF;
// on reading CR, LF or CR LF ends a line, a last line without an end counts, and the
// first zero byte ends the text. Bytes are kept as they are (no encoding is applied).
// Plain C++: nothing here needs Qt.
#include "platform/core/exception.h"

#include <cstddef>
#include <string>
#include <vector>

namespace trimora {

// "List index out of bounds (%d)".
class EListError : public Exception {
  public:
    using Exception::Exception;
};
// "Cannot open file %s".
class EFOpenError : public Exception {
  public:
    using Exception::Exception;
};
// "Cannot create file %s".
class EFCreateError : public Exception {
  public:
    using Exception::Exception;
};
// A file that opened but could not be read or written whole.
class EReadError : public Exception {
  public:
    using Exception::Exception;
};
class EWriteError : public Exception {
  public:
    using Exception::Exception;
};

class TStringList {
  public:
    int Count() const { return static_cast<int>(lines_.size()); }
    // Throws EListError for an index outside 0 .. Count() - 1.
    const std::string& Strings(int index) const;
    void Add(const std::string& line) { lines_.push_back(line); }
    void Clear() { lines_.clear(); }

    // Every line followed by CR LF.
    std::string Text() const;
    // Replaces the lines with those of the text, by the reading rules above.
    void SetText(const std::string& text);

    void LoadFromFile(const std::string& path);
    void SaveToFile(const std::string& path) const;

  private:
    std::vector<std::string> lines_;
};

// Clears the list and fills it with the separated fields: n separators give n + 1 fields,
// an empty text one empty field.
void SplitFields(char separator, const std::string& text, TStringList& list);

} // namespace trimora
