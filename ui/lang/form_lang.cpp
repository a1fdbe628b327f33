#include "ui/lang/form_lang.h"

#include "platform/core/executable_path.h"
#include "platform/sysutils.h"
#include "text/text_conversions.h"

#include <QStringDecoder>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <map>

namespace trimora {

namespace {

bool IsCaptionClass(const TControl& control) {
    // The class's own name only: a kind derived from one of these does not count.
    static const char* const kCaptionClasses[] = {"TButton", "TLabel", "TBitBtn", "TCheckBox",
                                                  "TPanel"};
    for (const char* name : kCaptionClasses)
        if (std::strcmp(control.ClassName(), name) == 0) return true;
    return false;
}

// Windows-1252 from 0x80 to 0x9F; the five bytes it leaves undefined stand for the C1
// control characters of the same number, as Windows itself maps them, so that every byte
// survives the way in and back.
const char16_t kCp1252High[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                  0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                  0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                  0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

bool IsUtf8(const std::string& bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The decoding runs when its result becomes a string.
    const QString decoded =
        decoder.decode(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
    return !decoder.hasError();
}

std::string FromCp1252(const std::string& bytes) {
    QString text;
    text.reserve(static_cast<qsizetype>(bytes.size()));
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        text += QChar(byte >= 0x80 && byte < 0xA0 ? kCp1252High[byte - 0x80] : char16_t{byte});
    }
    return text.toUtf8().toStdString();
}

// The UTF-8 text in Windows-1252; false when a character has no byte there.
bool ToCp1252(const std::string& utf8, std::string& bytes) {
    const QString text = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
    bytes.clear();
    for (const QChar c : text) {
        const char16_t unit = c.unicode();
        if (unit < 0x80 || (unit >= 0xA0 && unit <= 0xFF)) {
            bytes += static_cast<char>(unit);
            continue;
        }
        const char16_t* found = std::find(std::begin(kCp1252High), std::end(kCp1252High), unit);
        if (found == std::end(kCp1252High)) return false;
        bytes += static_cast<char>(0x80 + (found - std::begin(kCp1252High)));
    }
    return true;
}

// A line of the file as read: its bytes, and whether they were in an 8-bit code page.
struct ReadLine {
    std::string bytes;
    std::string utf8;
    bool eight_bit = false;
};

} // namespace

TFormLang::TFormLang(TComponent* owner, const FormDefinition& definition) : TForm(owner) {
    definition(*this);
    language_file_error_ = ApplyLanguageFile(*this);
}

std::string ControlCaption(const TControl& control) {
    return IsCaptionClass(control) ? control.Caption() : std::string();
}

void SetControlCaption(TControl& control, const std::string& text) {
    if (IsCaptionClass(control)) control.SetCaption(text);
}

std::string ApplyLanguageFile(TForm& form) {
    // Beside the program, or in the user's data folder where the program's folder takes
    // no files (a system-wide install); a translation put beside such a program is read
    // until the user has a file of their own.
    const std::string file_name = form.Name() + ".lng";
    const std::string path = OwnFilesDirectory() + file_name;
    const std::string beside_program = ExeDirectory() + file_name;
    const std::string source =
        FileExists(path) || !FileExists(beside_program) ? path : beside_program;
    TStringList lines;
    TStringList fields;
    TStringList to_write;

    // A file that is there but cannot be read is left alone: neither applied nor
    // overwritten, so whatever the translator has in it is not lost.
    try {
        if (FileExists(source)) lines.LoadFromFile(source);
    } catch (const Exception&) {
        return {};
    }

    // Translators wrote these files for years in their system's 8-bit code page. A line
    // that is not UTF-8 is read as Windows-1252 and written back in it, and where a
    // control's line comes out as it went in, its very bytes are written back.
    std::map<std::string, ReadLine> came_in; // by control name: the line applied last
    const std::vector<TControl*> controls = form.Controls();
    for (int i = 0; i < lines.Count(); ++i) {
        ReadLine line{lines.Strings(i), lines.Strings(i), false};
        if (!IsUtf8(line.bytes)) {
            line.eight_bit = true;
            line.utf8 = FromCp1252(line.bytes);
        }
        SplitFields(';', line.utf8, fields);
        const std::string& name = fields.Strings(0);
        for (TControl* control : controls) {
            if (control->Name() != name) continue;
            // A line cut short by hand has no caption to give: skip it rather than refuse
            // to build the window at every start until someone mends the file.
            if (fields.Count() < 3) continue;
            SetControlCaption(*control, fields.Strings(2));
            if (fields.Count() >= 4) control->SetHint(fields.Strings(3));
            came_in[name] = line;
        }
    }

    for (TControl* control : controls) {
        const std::string line = control->Name() + ";" + control->ClassName() + ";" +
                                 ControlCaption(*control) + ";" + control->Hint();
        const auto original = came_in.find(control->Name());
        std::string bytes;
        if (original == came_in.end() || !original->second.eight_bit)
            to_write.Add(line);
        else if (original->second.utf8 == line)
            to_write.Add(original->second.bytes);
        else if (ToCp1252(line, bytes))
            to_write.Add(bytes);
        else
            to_write.Add(line); // a character the code page lacks: UTF-8 keeps it whole
    }

    std::string error;
    try {
        to_write.SaveToFile(path);
    } catch (const Exception& failure) {
        error = failure.Message();
    }
    form.SetShowHint(true);
    return error;
}

} // namespace trimora
