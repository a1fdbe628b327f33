/*
 * Keeps a list of text lines and converts it to and from one block of text and a file. SetText is
 * the only way text comes in: LoadFromFile reads the whole file in binary mode and passes it on.
 * Text and SaveToFile end every line with CR LF. SplitFields fills a list from a single line of
 * separated fields.
 */
#include "platform/core/string_list.h"

#include <cstdio>
#include <memory>

namespace trimora {

namespace {

// Lets the unique_ptr close the file when a step throws; SaveToFile releases it and closes the
// file itself so it can check the result.
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

} // namespace

const std::string& TStringList::Strings(int index) const {
    if (index < 0 || index >= Count())
        throw EListError("List index out of bounds (" + std::to_string(index) + ")");
    return lines_[static_cast<std::size_t>(index)];
}

std::string TStringList::Text() const {
    std::string text;
    for (const std::string& line : lines_) {
        text += line;
        text += "\r\n";
    }
    return text;
}

void TStringList::SetText(const std::string& text) {
    lines_.clear();
    const std::size_t end = text.find('\0'); // npos: the whole text
    const std::size_t length = end == std::string::npos ? text.size() : end;
    std::size_t start = 0;
    // A line ends at CR, LF or CR LF, so "a\r\nb\n" gives "a" and "b". A final line ending adds no
    // empty line, but an empty line between two endings is kept.
    while (start < length) {
        std::size_t stop = start;
        while (stop < length && text[stop] != '\r' && text[stop] != '\n')
            ++stop;
        lines_.push_back(text.substr(start, stop - start));
        if (stop < length && text[stop] == '\r') ++stop;
        if (stop < length && text[stop] == '\n') ++stop;
        start = stop;
    }
}

void TStringList::LoadFromFile(const std::string& path) {
    FilePtr file(std::fopen(path.c_str(), "rb"));
    if (!file) throw EFOpenError("Cannot open file " + path);
    std::string text;
    char buffer[65536];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, file.get())) > 0)
        text.append(buffer, got);
    // A read that stops on an error, not at the end of the file, throws instead of keeping the
    // partial text.
    if (std::ferror(file.get())) throw EReadError("Stream read error");
    SetText(text);
}

void TStringList::SaveToFile(const std::string& path) const {
    FilePtr file(std::fopen(path.c_str(), "wb"));
    if (!file) throw EFCreateError("Cannot create file " + path);
    const std::string text = Text();
    const bool written = std::fwrite(text.data(), 1, text.size(), file.get()) == text.size();
    // Closing flushes; a full disk shows up there as well.
    if (std::fclose(file.release()) != 0 || !written) throw EWriteError("Stream write error");
}

void SplitFields(char separator, const std::string& text, TStringList& list) {
    list.Clear();
    std::size_t start = 0;
    for (std::size_t at = text.find(separator); at != std::string::npos;
         at = text.find(separator, start)) {
        list.Add(text.substr(start, at - start));
        start = at + 1;
    }
    // The last field is always added, so n separators give n+1 fields, and empty text gives one
    // empty field.
    list.Add(text.substr(start));
}

} // namespace trimora
